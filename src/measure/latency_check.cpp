// The latency check: workers measure, the interface thread writes their texts into the list,
// and the list is sorted by delay at the end.
#include "measure/latency_check.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "measure/icmp_echo.h"
#include "platform/name_resolution.h"
#include "platform/tcp_connections.h"
#include "text/ip_address_text.h"
#include "text/text_rules.h"

namespace velkor {

void Posted_Row_Texts::Post(int row, std::string text) {
    std::lock_guard lock(mutex_);
    queue_.push_back({row, std::move(text)});
}

void Posted_Row_Texts::Write_To(Main_Window_View& view) {
    std::vector<Row_Text> posted;
    {
        std::lock_guard lock(mutex_);
        posted.swap(queue_);
    }
    for (const Row_Text& update : posted) {
        view.Set_Cell(Control::Listbox_1, update.row, k_delay_column, update.text);
    }
}

std::vector<std::thread> Start_Workers(int wanted, const std::function<void()>& loop) {
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(std::max(wanted, 0)));
    for (int i = 0; i < wanted; ++i) {
        try {
            workers.emplace_back(loop);
        } catch (const std::system_error&) {
            break;  // the workers already running take the remaining rows
        }
    }
    if (workers.empty() && wanted > 0) {
        loop();  // no thread could start: measure here, one row after another
    }
    return workers;
}

// What the workers of one run share. Only `finished`, `next_row` and the texts are written
// by several threads.
struct Latency_Run {
    const Latency_Options& options;
    std::vector<std::string> addresses;  // column 0 of every row, read before the start
    std::optional<Icmp_Echo_Session> icmp;
    std::atomic<int> next_row{0};
    std::atomic<int> finished{0};
    Posted_Row_Texts texts;  // for the interface thread to write

    void Post(int row, std::string text) { texts.Post(row, std::move(text)); }
};

// Measures row n - 1 of the run (workers are numbered from 1).
void Latency_Worker(Latency_Run& run, int n) {
    const int row = n - 1;
    run.Post(row, run.options.texts.process);
    const std::string& address = run.addresses[static_cast<std::size_t>(row)];
    const bool icmp = run.options.checking_mode == "ICMP";
    int result = -1;
    if (icmp) {
        result = address.find(':') != std::string::npos ? Icmp6_Echo_Ms(address, *run.icmp)
                                                        : Icmp_Echo_Ms(address, *run.icmp);
    } else {
        result = Tcp_Connect_Ms(address, run.options.rule_port);
    }
    run.Post(row, result != -1
                      ? std::to_string(result)
                      : (icmp ? run.options.texts.time_out : run.options.texts.time_out_tcp));
    run.finished.fetch_add(1);
}

namespace {

void Worker_Loop(Latency_Run& run) {
    const int rows = static_cast<int>(run.addresses.size());
    for (int row = run.next_row.fetch_add(1); row < rows; row = run.next_row.fetch_add(1)) {
        Latency_Worker(run, row + 1);
    }
}

}  // namespace

int Latency_Worker_Count(int rows, int sockets_per_worker) {
    int count = std::min(rows, k_worker_slots);
    if (sockets_per_worker <= 0) {
        return std::max(count, 1);
    }
    // Each worker holds its sockets open at once: no more workers than the sockets allowed.
    if (const auto room = Socket_Room()) {
        count = static_cast<int>(std::min<long long>(count, *room / sockets_per_worker));
    }
    return std::max(count, 1);
}

void Run_Latency_Check(Main_Window_View& view, Wait_Service& wait, const Latency_Options& options) {
    Latency_Run run{options, {}, {}, {}, {}, {}};
    view.Set_Window_Enabled(false);
    const int rows = std::max(view.Row_Count(Control::Listbox_1), 0);
    run.addresses.reserve(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        run.addresses.push_back(view.Cell(Control::Listbox_1, row, k_address_column));
    }
    if (options.checking_mode == "ICMP") {
        run.icmp.emplace();
        run.icmp->Prepare();
    }

    const int wanted =
        rows == 0 ? 0 : Latency_Worker_Count(rows, options.checking_mode == "ICMP" ? 0 : 1);
    std::vector<std::thread> workers = Start_Workers(wanted, [&run] { Worker_Loop(run); });

    while (run.finished.load() < rows) {
        wait.Wait_Ms(k_latency_poll_ms);
        run.texts.Write_To(view);
        wait.Process_Events();
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    run.texts.Write_To(view);
    view.Set_Window_Enabled(true);
    view.Sort_Rows(
        Control::Listbox_1, k_delay_column,
        [](const std::string& a, const std::string& b) { return Compare_Delay(a, b) < 0; });
}

std::optional<std::vector<std::uint8_t>> Probe_Destination(std::string_view address) {
    if (address.find(':') != std::string_view::npos) {
        // An unresolved text must not become "::", which Linux connects to this machine itself.
        const auto v6 = Resolve_First_Ipv6(address);
        return v6 ? std::optional(std::vector<std::uint8_t>(v6->begin(), v6->end())) : std::nullopt;
    }
    const auto v4 = Parse_Ipv4_Text(address);
    return v4 ? std::optional(std::vector<std::uint8_t>(v4->begin(), v4->end())) : std::nullopt;
}

int Tcp_Connect_Ms(std::string_view address, int port) {
    const auto destination = Probe_Destination(address);
    if (!destination) {
        return -1;
    }
    Tcp_Connections connection;
    const auto start = std::chrono::steady_clock::now();
    if (!connection.Start(*destination, port, 0)) {
        return -1;
    }
    const auto deadline = start + std::chrono::milliseconds(k_tcp_connect_timeout_ms);
    std::int64_t us = -1;
    while (!connection.Empty() && std::chrono::steady_clock::now() < deadline) {
        for (const Tcp_Connections::Settled& settled : connection.Wait_Until(deadline)) {
            us = settled.round_trip_us;
        }
    }
    return us < 0 ? -1 : Measured_Ms(std::chrono::microseconds(us));
}

}  // namespace velkor
