// The Windows ICMP echo session under load: many series at once from many threads. A status the
// system writes into memory a request no longer owns shows as echoes lost on loopback (Wine
// with event-only requests loses about one in sixty here) or as a damaged heap.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/icmp_echo.h"

namespace velkor {
namespace {

TEST(Win32IcmpEcho, ManySeriesAtOnceAreAnsweredAndLeaveTheHeapWhole) {
    if (!Icmp_Sockets_Available()) {
        GTEST_SKIP() << "this process may not send ICMP echoes";
    }
    constexpr int k_threads = 24;
    constexpr int k_series = 12;
    constexpr int k_echoes = 5;
    Icmp_Echo_Session session;
    session.Prepare();
    std::vector<int> answered(k_threads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t) {
        threads.emplace_back([&, t] {
            // Loopback addresses of their own per thread, all answered by this machine.
            const std::array<std::uint8_t, 4> destination = {127, 0, static_cast<std::uint8_t>(t),
                                                             1};
            for (int s = 0; s < k_series; ++s) {
                const auto now = std::chrono::steady_clock::now();
                std::vector<Icmp_Echo_Session::Time> send_at;
                for (int k = 0; k < k_echoes; ++k) {
                    send_at.push_back(now + std::chrono::milliseconds(2 * k));
                }
                for (const std::int64_t round_trip :
                     session.Echo_Series_Us(destination, send_at, 1500)) {
                    answered[t] += round_trip >= 0 ? 1 : 0;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < k_threads; ++t) {
        EXPECT_EQ(answered[t], k_series * k_echoes) << "127.0." << t << ".1";
    }
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}

}  // namespace
}  // namespace velkor
