// ICMP echo through the system's ICMP service (IcmpSendEcho2/Icmp6SendEcho2 with an event per
// request), which needs no administrator rights.
#include "platform/icmp_echo.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winternl.h>
#include <iphlpapi.h>
#define PIO_APC_ROUTINE_DEFINED  // the ApcRoutine parameters typed as PIO_APC_ROUTINE
#include <icmpapi.h>
// clang-format on

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

#include "platform/win32/probe_stop_system.h"

namespace velkor {

namespace {

using Steady = std::chrono::steady_clock;

// The ICMPv6 reply as the system writes it (the headers here lack it): the source address in the
// packed socket-address form, then the status and the round trip in milliseconds.
#pragma pack(push, 1)
struct Ipv6_Address_Ex {
    USHORT port;
    ULONG flow_info;
    USHORT address[8];
    ULONG scope_id;
};
#pragma pack(pop)
struct Icmpv6_Echo_Reply {
    Ipv6_Address_Ex address;
    ULONG Status;
    unsigned int RoundTripTime;
};
static_assert(sizeof(Ipv6_Address_Ex) == 26 && offsetof(Icmpv6_Echo_Reply, Status) == 28);

// Room for one reply of either family with no data, and the system's status block.
constexpr DWORD k_reply_bytes = sizeof(ICMP_ECHO_REPLY) + sizeof(Icmpv6_Echo_Reply) + 8 + 64;

// One request: the system writes its reply into `reply` and then sets `done`, until which
// neither may be freed.
struct Request {
    HANDLE done = nullptr;
    Steady::time_point sent;
    bool pending = false;
    alignas(8) unsigned char reply[k_reply_bytes] = {};

    Request() { done = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Request() {
        if (done != nullptr) {
            CloseHandle(done);
        }
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
};

// The round trip of an answered request in microseconds, -1 when it was not answered. The
// system gives whole milliseconds; the steady clock's reading from the send to the wait's end
// is finer but may run late on a busy machine, so it is kept within the system's millisecond.
std::int64_t Round_Trip_Us(const Request& request, bool ipv6, Steady::time_point seen) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(seen - request.sent).count();
    ULONG status = 0;
    std::int64_t system_ms = 0;
    if (ipv6) {
        if (Icmp6ParseReplies(const_cast<unsigned char*>(request.reply), k_reply_bytes) == 0) {
            return -1;
        }
        const auto* reply = reinterpret_cast<const Icmpv6_Echo_Reply*>(request.reply);
        status = reply->Status;
        system_ms = reply->RoundTripTime;
    } else {
        if (IcmpParseReplies(const_cast<unsigned char*>(request.reply), k_reply_bytes) == 0) {
            return -1;
        }
        const auto* reply = reinterpret_cast<const ICMP_ECHO_REPLY*>(request.reply);
        status = reply->Status;
        system_ms = reply->RoundTripTime;
    }
    if (status != IP_SUCCESS) {
        return -1;
    }
    return std::clamp<std::int64_t>(elapsed, system_ms * 1000, system_ms * 1000 + 999);
}

// Given with every request beside its event, which alone says that the request is done. Some
// implementations of the ICMP service (Wine's) free the request's status block as soon as an
// event-only request is under way, and then write the status there when it is done, into memory
// that may already hold something else. With a completion routine they keep the block until the
// routine has run, which happens in an alertable wait of the requesting thread.
void NTAPI Echo_Completed(PVOID, PIO_STATUS_BLOCK, ULONG) {}

}  // namespace

struct Icmp_Echo_Session::System {
    std::mutex mutex;
    HANDLE v4 = INVALID_HANDLE_VALUE;
    HANDLE v6 = INVALID_HANDLE_VALUE;
    bool v4_tried = false;
    bool v6_tried = false;
    // Requests a stopped series left behind: freed once the system is done with them.
    std::list<std::unique_ptr<Request>> left_behind;

    HANDLE Handle(bool ipv6) {
        std::lock_guard lock(mutex);
        bool& tried = ipv6 ? v6_tried : v4_tried;
        HANDLE& handle = ipv6 ? v6 : v4;
        if (!tried) {
            tried = true;
            handle = ipv6 ? Icmp6CreateFile() : IcmpCreateFile();
        }
        return handle;
    }

    void Leave_Behind(std::unique_ptr<Request> request) {
        std::lock_guard lock(mutex);
        std::erase_if(left_behind, [](const std::unique_ptr<Request>& old) {
            return WaitForSingleObject(old->done, 0) == WAIT_OBJECT_0;
        });
        left_behind.push_back(std::move(request));
    }
};

Icmp_Echo_Session::Icmp_Echo_Session() : system_(std::make_unique<System>()) {}

Icmp_Echo_Session::~Icmp_Echo_Session() {
    // Requests still under way hold buffers the system will write into: a thread of its own
    // waits for them (at most their time-out) and frees them with the handles.
    auto system = std::shared_ptr<System>(system_.release());
    if (system->left_behind.empty()) {
        for (HANDLE handle : {system->v4, system->v6}) {
            if (handle != INVALID_HANDLE_VALUE) {
                IcmpCloseHandle(handle);
            }
        }
        return;
    }
    try {
        std::thread([system] {
            for (const auto& request : system->left_behind) {
                WaitForSingleObject(request->done, 10000);
            }
            for (HANDLE handle : {system->v4, system->v6}) {
                if (handle != INVALID_HANDLE_VALUE) {
                    IcmpCloseHandle(handle);
                }
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread: keep the buffers rather than free them under the system's feet.
        new std::shared_ptr<System>(system);
    }
}

void Icmp_Echo_Session::Prepare() {
    system_->Handle(false);
    system_->Handle(true);
}

void Icmp_Echo_Session::Wake_All() {
    // Each series waits on the stop's event itself.
}

std::vector<std::int64_t> Icmp_Echo_Session::Echo_Series_Us(
    std::span<const std::uint8_t> destination, const std::vector<Time>& send_at, int timeout_ms,
    const Probe_Stop* stop) {
    const std::size_t count = send_at.size();
    std::vector<std::int64_t> results(count, -1);
    const bool ipv6 = destination.size() == 16;
    if (!ipv6 && destination.size() != 4) {
        return results;
    }
    const HANDLE icmp = system_->Handle(ipv6);
    if (icmp == INVALID_HANDLE_VALUE) {
        return results;
    }
    sockaddr_in6 source{};
    source.sin6_family = AF_INET6;
    sockaddr_in6 to6{};
    to6.sin6_family = AF_INET6;
    IPAddr to4 = 0;
    if (ipv6) {
        std::memcpy(&to6.sin6_addr, destination.data(), 16);
    } else {
        std::memcpy(&to4, destination.data(), 4);
    }
    const HANDLE stop_event = stop != nullptr ? stop->Waitable().event : nullptr;
    const auto limit = std::chrono::milliseconds(timeout_ms);
    // Past the system's own time-out a request is given up even if its event never comes.
    const auto give_up_after = limit + std::chrono::milliseconds(500);

    std::vector<std::unique_ptr<Request>> requests;
    requests.reserve(count);
    std::size_t next = 0;
    for (;;) {
        const bool stopping = stop != nullptr && stop->Raised();
        Steady::time_point now = Steady::now();
        while (!stopping && next < count && now >= send_at[next]) {
            auto request = std::make_unique<Request>();
            ++next;
            request->sent = Steady::now();
            char data[1] = {};
            const DWORD sent =
                request->done == nullptr
                    ? 0
                    : (ipv6 ? Icmp6SendEcho2(icmp, request->done, Echo_Completed, nullptr, &source,
                                             &to6, data, 0, nullptr, request->reply, k_reply_bytes,
                                             static_cast<DWORD>(timeout_ms))
                            : IcmpSendEcho2(icmp, request->done, Echo_Completed, nullptr, to4, data,
                                            0, nullptr, request->reply, k_reply_bytes,
                                            static_cast<DWORD>(timeout_ms)));
            // With an event the call answers ERROR_IO_PENDING and sets the event later; a
            // reply already there is counted when the event is seen.
            request->pending =
                request->done != nullptr && (sent != 0 || GetLastError() == ERROR_IO_PENDING);
            requests.push_back(std::move(request));
            now = Steady::now();
        }
        // Settle what is done, give up what is overdue, and find the next moment anything is due.
        Steady::time_point due =
            !stopping && next < count ? send_at[next] : Steady::time_point::max();
        std::vector<HANDLE> waiting;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            if (!requests[i] || !requests[i]->pending) {
                continue;  // settled, or left behind
            }
            Request& request = *requests[i];
            if (WaitForSingleObject(request.done, 0) == WAIT_OBJECT_0) {
                request.pending = false;
                results[i] = Round_Trip_Us(request, ipv6, now);
                continue;
            }
            if (stopping || now >= request.sent + give_up_after) {
                request.pending = false;
                system_->Leave_Behind(std::move(requests[i]));
                continue;
            }
            due = std::min(due, request.sent + give_up_after);
            if (waiting.size() < MAXIMUM_WAIT_OBJECTS - 1) {
                waiting.push_back(request.done);
            }
        }
        if (due == Steady::time_point::max()) {
            break;
        }
        if (stop_event != nullptr) {
            waiting.push_back(stop_event);
        }
        const auto wait_ms =
            std::chrono::ceil<std::chrono::milliseconds>(due - Steady::now()).count();
        const DWORD wait = static_cast<DWORD>(std::clamp<std::int64_t>(wait_ms, 0, 1 << 30));
        // Alertable, so that the completion routines of this thread's requests run; a wait
        // ended by them only comes round again.
        if (waiting.empty()) {
            SleepEx(wait, TRUE);
        } else {
            WaitForMultipleObjectsEx(static_cast<DWORD>(waiting.size()), waiting.data(), FALSE,
                                     wait, TRUE);
        }
    }
    SleepEx(0, TRUE);  // the completion routines of the requests settled last
    return results;
}

bool Icmp_Sockets_Available() {
    const HANDLE icmp = IcmpCreateFile();
    if (icmp == INVALID_HANDLE_VALUE) {
        return false;
    }
    IcmpCloseHandle(icmp);
    return true;
}

}  // namespace velkor

namespace velkor {

bool Icmpv6_Echo_Available() {
    const HANDLE icmp = Icmp6CreateFile();
    if (icmp == INVALID_HANDLE_VALUE) {
        return false;
    }
    IcmpCloseHandle(icmp);
    return true;
}

}  // namespace velkor
