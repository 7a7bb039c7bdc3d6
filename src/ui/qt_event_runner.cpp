// Running work on a worker thread inside a nested Qt event loop.
#include "ui/qt_event_runner.h"

#include <QEventLoop>
#include <QMetaObject>
#include <thread>

namespace velkor {

void Run_Handling_Qt_Events(const std::function<void()>& work) {
    QEventLoop loop;
    std::thread worker([&loop, &work] {
        work();
        // Queued: delivered once the loop runs, even when the work ends before it starts.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
}

}  // namespace velkor
