// The speed test against a download server behind a token bucket of 20, 100 and 400 Mbit/s:
// the figure shown beside what the formula gives for the payload rate the bucket lets through,
// and the CPU time of the testing thread during the 5 s download.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "delay_network/download_server.h"
#include "delay_network/network_namespace.h"
#include "measure/speed_test.h"
#include "support/table_window.h"
#include "text/text_rules.h"

namespace {

using namespace velkor;

class No_Wait final : public Wait_Service {
  public:
    void Process_Events() override {}
    void Wait_Ms(int) override {}
};

double Thread_Cpu_Seconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
    const std::string why = delay_network::Enter_Private_Namespace();
    if (!why.empty()) {
        std::printf("speed_bench: skipped: %s\n", why.c_str());
        return 0;
    }
    delay_network::Namespace_Thread server_side;
    if (!server_side.error().empty()) {
        std::printf("speed_bench: %s\n", server_side.error().c_str());
        return 1;
    }
    std::string failed =
        delay_network::Ip({"link", "add", "vm12s0", "type", "veth", "peer", "name", "vm12s1",
                           "netns", std::to_string(server_side.Thread_Id())});
    failed += delay_network::Ip({"addr", "add", "10.12.1.1/24", "dev", "vm12s0"});
    failed += delay_network::Ip({"link", "set", "vm12s0", "up"});
    std::unique_ptr<delay_network::Download_Server> server;
    server_side.Run([&] {
        failed += delay_network::Ip({"addr", "add", "10.12.1.2/24", "dev", "vm12s1"});
        failed += delay_network::Ip({"link", "set", "vm12s1", "up"});
        server = std::make_unique<delay_network::Download_Server>("10.12.1.2", 80, "",
                                                                  1'000'000'000'000ULL);
    });
    if (!failed.empty() || !server->error().empty()) {
        std::printf("speed_bench: %s%s\n", failed.c_str(), server->error().c_str());
        return 1;
    }
    std::printf("shaper     payload rate -> formula   shown      ratio   CPU (testing thread)\n");
    for (const int rate_mbit : {20, 100, 400}) {
        // A bucket of 10 ms at the rate, and never less than 64 KiB, so that the shaper holds
        // the rate without starving a TCP window.
        const int burst_bytes = std::max(65536, rate_mbit * 1'000'000 / 8 / 100);
        server_side.Run([&] {
            delay_network::Run_Command("/usr/sbin/tc", {"qdisc", "del", "dev", "vm12s1", "root"});
            failed += delay_network::Run_Command(
                "/usr/sbin/tc", {"qdisc", "add", "dev", "vm12s1", "root", "tbf", "rate",
                                 std::to_string(rate_mbit) + "mbit", "burst",
                                 std::to_string(burst_bytes), "latency", "50ms"});
        });
        if (!failed.empty()) {
            std::printf("speed_bench: %s\n", failed.c_str());
            return 1;
        }
        // Frames of 1514 bytes on the wire carry 1448 bytes of TCP payload (timestamps on).
        const double payload = rate_mbit * 1e6 / 8 * 1448 / 1514;
        const std::string expected = Speed_Text(payload);
        testing::Table_Window view;
        No_Wait wait;
        System_Clock clock;
        const double cpu_before = Thread_Cpu_Seconds();
        const Speed_Result result =
            Run_Speed_Test("10.12.1.2", "http://speed.example.test/big.bin", view, wait, clock);
        const double cpu = Thread_Cpu_Seconds() - cpu_before;
        const std::string shown = Speed_Text(result, "Failed");
        const double ratio = result.bytes_per_second / payload;
        std::printf("%4d Mbit  %9.0f B/s -> %-9s %-10s %.3f   %.2f s\n", rate_mbit, payload,
                    expected.c_str(), shown.c_str(), ratio, cpu);
    }
    server_side.Run([&] { server.reset(); });
    return 0;
}
