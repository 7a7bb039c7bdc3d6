// Running a blocking fetch on a worker thread inside a nested event loop.
#include "ui/event_loop_page_fetcher.h"

#include <QEventLoop>
#include <QMetaObject>
#include <thread>

namespace velkor {

namespace {

// Runs `work` on a worker thread; the calling thread handles events until it is done.
template <typename Work>
auto Run_Handling_Events(Work work) {
    decltype(work()) result{};
    QEventLoop loop;
    std::thread worker([&result, &loop, &work] {
        result = work();
        // Queued: delivered once the loop runs, even when the work ends before it starts.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    return result;
}

}  // namespace

std::string Event_Loop_Page_Fetcher::Fetch_Page(std::string& address,
                                                const std::function<void()>& process_events,
                                                const Fetch_Options& options) {
    if (process_events) {
        process_events();
    }
    return Run_Handling_Events([&] { return inner_.Fetch_Page(address, {}, options); });
}

std::vector<std::uint8_t> Event_Loop_Page_Fetcher::Fetch_Bytes(std::string& address,
                                                               const Fetch_Options& options) {
    return Run_Handling_Events([&] { return inner_.Fetch_Bytes(address, options); });
}

}  // namespace velkor
