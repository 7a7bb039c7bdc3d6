// A nested event loop ended by a single-shot timer.
#include "ui/qt_wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace velkor {

void Qt_Wait::Process_Events() {
    QCoreApplication::processEvents();
}

void Qt_Wait::Wait_Ms(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds < 0 ? 0 : milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace velkor
