// The latency check: workers measure, the interface thread writes their texts into the list,
// and the list is sorted by delay at the end.
#include "measure/latency_check.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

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
#include "text/text_rules.h"

namespace velkor {

namespace {

using Steady = std::chrono::steady_clock;

// File descriptors kept free for the rest of the program while a TCP run holds one socket
// per worker.
constexpr rlim_t k_spare_descriptors = 128;

}  // namespace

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
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        if (limit.rlim_cur < limit.rlim_max) {
            rlimit raised = limit;
            raised.rlim_cur = limit.rlim_max;
            if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
                limit = raised;
            }
        }
        if (limit.rlim_cur != RLIM_INFINITY) {
            const rlim_t room = limit.rlim_cur > 2 * k_spare_descriptors
                                    ? limit.rlim_cur - k_spare_descriptors
                                    : limit.rlim_cur / 2;
            count = static_cast<int>(std::min<rlim_t>(
                static_cast<rlim_t>(count), room / static_cast<rlim_t>(sockets_per_worker)));
        }
    }
    return std::max(count, 1);
}

namespace {}  // namespace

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

bool Resolve_Ipv6(std::string_view text, std::uint8_t (&address)[16]) {
    const std::string name(text);
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* answers = nullptr;
    if (name.empty() || getaddrinfo(name.c_str(), nullptr, &hints, &answers) != 0 ||
        answers == nullptr) {
        return false;
    }
    std::memcpy(address, &reinterpret_cast<const sockaddr_in6*>(answers->ai_addr)->sin6_addr, 16);
    freeaddrinfo(answers);
    return true;
}

std::optional<Tcp_Destination> Tcp_Destination_Of(std::string_view address, int port) {
    if (port < 0 || port > 65535) {
        return std::nullopt;
    }
    const std::string text(address);
    Tcp_Destination destination;
    if (text.find(':') != std::string::npos) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&destination.address);
        std::uint8_t bytes[16] = {};
        // An unresolved text would leave "::", which Linux connects to this machine itself.
        if (!Resolve_Ipv6(text, bytes)) {
            return std::nullopt;
        }
        v6->sin6_family = AF_INET6;
        std::memcpy(&v6->sin6_addr, bytes, sizeof bytes);
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        destination.length = sizeof(sockaddr_in6);
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&destination.address);
        if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) != 1) {
            return std::nullopt;  // host names are not resolved in TCP mode
        }
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        destination.length = sizeof(sockaddr_in);
    }
    return destination;
}

int Start_Tcp_Connect(const Tcp_Destination& destination, bool& connected) {
    connected = false;
    const int fd =
        socket(destination.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    connected = connect(fd, reinterpret_cast<const sockaddr*>(&destination.address),
                        destination.length) == 0;
    if (!connected && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

bool Tcp_Connected(int fd, short revents) {
    // Linux marks a refused connection writable too; only a clear socket error means the
    // connection opened.
    int error = 0;
    socklen_t error_length = sizeof error;
    return (revents & POLLOUT) != 0 &&
           getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &error_length) == 0 && error == 0;
}

std::int64_t Finish_Tcp_Connect(int fd, bool connected, std::int64_t elapsed_us) {
    // The kernel times the handshake itself (SYN sent to SYN-ACK received, on its monotonic
    // clock); with a thousand workers on a busy machine, the moment a worker gets to run
    // again after poll says little about the network, so that figure is preferred.
    tcp_info info{};
    socklen_t info_length = sizeof info;
    const bool kernel_timed = connected &&
                              getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &info_length) == 0 &&
                              info.tcpi_rtt > 0;
    close(fd);
    if (!connected) {
        return -1;
    }
    return kernel_timed ? static_cast<std::int64_t>(info.tcpi_rtt) : elapsed_us;
}

int Tcp_Connect_Ms(std::string_view address, int port) {
    const Steady::time_point start = Steady::now();
    const auto destination = Tcp_Destination_Of(address, port);
    if (!destination) {
        return -1;
    }
    bool connected = false;
    const int fd = Start_Tcp_Connect(*destination, connected);
    if (fd < 0) {
        return -1;
    }
    if (!connected) {
        // poll, not select: a run holds more than FD_SETSIZE descriptors at once.
        pollfd watched{fd, POLLOUT, 0};
        int ready = 0;
        const Steady::time_point deadline =
            Steady::now() + std::chrono::milliseconds(k_tcp_connect_timeout_ms);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now())
                    .count();
            ready = poll(&watched, 1, static_cast<int>(std::max<long long>(left, 0)));
            if (ready >= 0 || errno != EINTR) {
                break;
            }
        }
        connected = ready == 1 && Tcp_Connected(fd, watched.revents);
    }
    const std::int64_t elapsed_us =
        std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - start).count();
    const std::int64_t us = Finish_Tcp_Connect(fd, connected, elapsed_us);
    return us < 0 ? -1 : Measured_Ms(std::chrono::microseconds(us));
}

}  // namespace velkor
