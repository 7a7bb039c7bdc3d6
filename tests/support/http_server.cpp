// A small real HTTP/1.1 server on loopback for tests (POSIX sockets or Windows Sockets, one
// thread a connection).
#include "support/http_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace velkor::testing {

namespace {

#ifdef _WIN32
// Windows Sockets under the POSIX names this file uses. Socket handles fit in an int.
using ssize_t = long long;
using socklen_t = int;
// On Windows these flags become 0, so the shared code can still OR them into socket types or pass
// them to send, and they have no effect.
constexpr int SOCK_CLOEXEC = 0;
constexpr int MSG_NOSIGNAL = 0;
int poll(pollfd* fds, unsigned long count, int timeout) {
    return WSAPoll(fds, count, timeout);
}
void close(int socket) {
    closesocket(static_cast<SOCKET>(socket));
}
// A connection that never blocks: every wait is a poll that the stop wake-up can end.
int Accept_Unblocked(int listener) {
    // The accepted socket is made non-blocking with FIONBIO. If that fails, the socket is closed
    // and -1 is returned, the same failure value accept4 gives on POSIX.
    const SOCKET s = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
    u_long on = 1;
    if (s == INVALID_SOCKET || ioctlsocket(s, FIONBIO, &on) != 0) {
        if (s != INVALID_SOCKET) {
            closesocket(s);
        }
        return -1;
    }
    return static_cast<int>(s);
}
bool Would_Block() {
    return WSAGetLastError() == WSAEWOULDBLOCK;
}
int Open_Socket(int family, int type) {
    // WSAStartup runs once, on the first socket opened, through a function-local static. If it
    // failed, every later call returns -1 without trying socket().
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    const SOCKET s = started ? ::socket(family, type, 0) : INVALID_SOCKET;
    // INVALID_SOCKET is mapped to -1, so callers on both platforms test for failure with < 0.
    return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}
// The wake-up is a loopback UDP socket that receives a datagram on stop (no eventfd here).
int Open_Wake() {
    // Binding to loopback with a zero port lets the system pick a port. Wake later reads that port
    // back with getsockname, so the socket can send a datagram to itself.
    const int s = Open_Socket(AF_INET, SOCK_DGRAM);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s < 0 ||
        bind(static_cast<SOCKET>(s), reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
        return -1;
    }
    return s;
}
void Wake(int wake) {
    sockaddr_in self{};
    int length = sizeof self;
    // The datagram is addressed to the socket's own address. It then becomes readable, and every
    // poll that includes it returns with revents set.
    getsockname(static_cast<SOCKET>(wake), reinterpret_cast<sockaddr*>(&self), &length);
    sendto(static_cast<SOCKET>(wake), "x", 1, 0, reinterpret_cast<sockaddr*>(&self), length);
}
#else
int Open_Socket(int family, int type) {
    return ::socket(family, type, 0);
}
// A connection that never blocks: every wait is a poll that the stop wake-up can end.
int Accept_Unblocked(int listener) {
    // accept4 sets close-on-exec and non-blocking in the same call as the accept, so the
    // connection is never in blocking mode.
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}
bool Would_Block() {
    // EINTR counts as would-block, so an interrupted send or recv is retried after a poll instead
    // of ending the connection.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}
int Open_Wake() {
    // The eventfd starts at 0 and is not readable. One write makes it readable, and since nothing
    // reads it, it stays readable, so every present and later poll on it sees POLLIN.
    return eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}
void Wake(int wake) {
    const std::uint64_t one = 1;
    // The write result is ignored because the counter only needs to become non-zero.
    [[maybe_unused]] const ssize_t written = write(wake, &one, sizeof one);
}
#endif

const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Different lengths compare unequal at once. Otherwise the bytes are compared after tolower, going
// through unsigned char so that bytes above 0x7F are valid tolower arguments.
bool Equal_No_Case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Only spaces and tabs are stripped, from both ends; a value made only of blanks becomes empty.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Parses the head of a request (up to, not including, the blank line); false when malformed.
bool Parse_Head(std::string_view head, Recorded_Request& request) {
    // The request line ends at the first CRLF, or at the end of the head when the request has no
    // headers.
    std::size_t line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    // Method and target are split at the first space and the version at the last. For example,
    // "GET /a HTTP/1.1" gives target "/a". A line with one space or none is rejected.
    const std::size_t first = line.find(' ');
    const std::size_t second = line.rfind(' ');
    if (first == std::string_view::npos || second == first) {
        return false;
    }
    request.method = line.substr(0, first);
    request.target = line.substr(first + 1, second - first - 1);
    request.version = line.substr(second + 1);
    // Each pass takes the next CRLF-delimited line. The last line runs to the end of head, because
    // the caller has already cut off the terminating blank line.
    while (line_end != std::string_view::npos) {
        const std::size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        line = head.substr(
            start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
        // An empty line is skipped here rather than treated as the end of the head.
        if (line.empty()) {
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            return false;
        }
        // Header names keep their case, and repeated headers are all kept in order. Only the value
        // is trimmed, so "Host:  a " becomes ("Host", "a").
        request.headers.emplace_back(std::string(line.substr(0, colon)),
                                     std::string(Trim(line.substr(colon + 1))));
    }
    return true;
}

// Builds a pollfd that waits for readability, with revents starting at 0.
pollfd Poll_In(int socket) {
    pollfd entry{};
    entry.fd = socket;
    entry.events = POLLIN;
    return entry;
}

// Sends all of `data` on a non-blocking socket; false when the peer has gone or `wake` is
// signalled. (A blocking send to a peer that closed without reading can wait forever under
// Wine, which would hang the server's destructor.)
bool Send_All(int socket, int wake, std::string_view data) {
    while (!data.empty()) {
        // send may accept only part of the data. The sent prefix is dropped and the loop retries
        // with the rest.
        const ssize_t sent = send(socket, data.data(), static_cast<int>(data.size()), MSG_NOSIGNAL);
        if (sent > 0) {
            data.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        // A zero return, or an error other than would-block, means the peer is gone.
        if (sent == 0 || !Would_Block()) {
            return false;
        }
        // Waits for room to send and for the wake-up together, so a stopping server is not held up
        // by a peer that never reads.
        pollfd fds[2] = {{}, Poll_In(wake)};
        fds[0].fd = socket;
        fds[0].events = POLLOUT;
        // A poll interrupted by a signal just loops and retries the send.
        if (poll(fds, 2, -1) < 0 && !Would_Block()) {
            return false;
        }
        // Any activity on the wake-up ends the send. So does an error, hang-up or invalid-socket
        // flag on the connection.
        if (fds[1].revents != 0 || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The status stays at its default of 200.
Http_Response Http_Response::Text(std::string body, std::string content_type) {
    Http_Response response;
    response.headers.emplace_back("Content-Type", std::move(content_type));
    response.body = std::move(body);
    return response;
}

Http_Response Http_Response::Status(int status, std::string body) {
    Http_Response response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// The Raw wrapper yields a deflate stream without the zlib header and checksum, while Zlib keeps
// them. In both cases the header says "deflate".
Http_Response Http_Response::Deflate(std::string_view body, bool raw) {
    Http_Response response;
    response.headers.emplace_back("Content-Encoding", "deflate");
    response.body = Compress(body, raw ? Compression_Wrapper::Raw : Compression_Wrapper::Zlib);
    return response;
}

Http_Response Http_Response::Gzip(std::string_view body, std::string encoding) {
    Http_Response response;
    response.headers.emplace_back("Content-Encoding", std::move(encoding));
    response.body = Gzip_Compress(body);
    return response;
}

// Halving keeps the front of the gzip stream; for example, a 40-byte stream is sent as its first
// 20 bytes.
Http_Response Http_Response::Damaged_Gzip(std::string_view body) {
    Http_Response response = Gzip(body);
    response.body.resize(response.body.size() / 2);
    return response;
}

// The response has no body, and the location is sent exactly as given, so a relative path stays
// relative.
Http_Response Http_Response::Redirect(std::string location, int status) {
    Http_Response response;
    response.status = status;
    response.headers.emplace_back("Location", std::move(location));
    return response;
}

// Only the flag is set. Serve_Connection records the request, then waits for stop instead of
// sending anything.
Http_Response Http_Response::Never_Answer() {
    Http_Response response;
    response.never_answer = true;
    return response;
}

// The method is rvalue-qualified so it chains on a temporary, as in Text("late").After(2s). It
// sets the delay and moves the object out.
Http_Response Http_Response::After(std::chrono::milliseconds wait) && {
    delay = wait;
    return std::move(*this);
}

// A linear scan in header order, so the first of several same-named headers wins. When the header
// is absent, the empty string is returned.
std::string Recorded_Request::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (Equal_No_Case(key, name)) {
            return value;
        }
    }
    return "";
}

Http_Server::Http_Server(std::string address) : address_(std::move(address)) {
    // A colon in the address selects IPv6, as in "::1"; dotted addresses use IPv4.
    const bool v6 = address_.find(':') != std::string::npos;
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (v6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        if (inet_pton(AF_INET6, address_.c_str(), &in6->sin6_addr) != 1) {
            throw std::runtime_error("bad address " + address_);
        }
        length = sizeof *in6;
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        if (inet_pton(AF_INET, address_.c_str(), &in4->sin_addr) != 1) {
            throw std::runtime_error("bad address " + address_);
        }
        length = sizeof *in4;
    }
    listener_ = Open_Socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC);
    const int yes = 1;
    // SO_REUSEADDR lets a new server bind again soon after an earlier one closed, and the backlog
    // of 64 bounds pending connections. Any failure in this chain closes the listener and throws
    // with errno's text.
    if (listener_ < 0 ||
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes),
                   sizeof yes) != 0 ||
        bind(listener_, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        // The reason is read before close, which could change errno.
        const std::string reason = std::strerror(errno);
        if (listener_ >= 0) {
            close(listener_);
        }
        throw std::runtime_error("cannot listen on " + address_ + ": " + reason);
    }
    // The bind asked for port 0, so the ephemeral port actually chosen is read back from
    // getsockname and converted from network order.
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    // If the wake-up cannot be opened, the listener is closed, so a throwing constructor leaves
    // nothing open.
    wake_ = Open_Wake();
    if (wake_ < 0) {
        close(listener_);
        throw std::runtime_error("no wake-up socket");
    }
    // The acceptor thread starts last, after listener_, port_ and wake_ are set, because it reads
    // them.
    acceptor_ = std::thread([this] { Accept_Loop(); });
}

// Shutdown order: set stopping_ under the lock so Wait_Or_Stop sees it, notify the waiters, then
// wake every poll. Only after that are threads joined and the descriptors they poll closed.
Http_Server::~Http_Server() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    Wake(wake_);
    // The acceptor is joined first, so connections_ no longer grows while it is walked here
    // without the lock.
    acceptor_.join();
    for (std::thread& connection : connections_) {
        connection.join();
    }
    close(listener_);
    close(wake_);
}

void Http_Server::Serve(std::string path, Http_Response response) {
    std::lock_guard lock(mutex_);
    // A later Serve for the same path replaces the earlier answer. Keys are compared against the
    // target with its query removed.
    answers_[std::move(path)] = std::move(response);
}

void Http_Server::Handle(std::function<Http_Response(const Recorded_Request&)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::string Http_Server::Url(std::string_view path) const {
    return "http://" + Authority(path);
}

std::string Http_Server::Authority(std::string_view path) const {
    const bool v6 = address_.find(':') != std::string::npos;
    // IPv6 hosts get brackets so the port's colon is unambiguous, as in "[::1]:40123/x".
    return (v6 ? "[" + address_ + "]" : address_) + ":" + std::to_string(port_) + std::string(path);
}

std::vector<Recorded_Request> Http_Server::Requests() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so the caller can read it while connection threads keep
    // appending.
    return requests_;
}

bool Http_Server::Wait_For_Requests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Woken on each recorded request. The predicate also covers requests that arrived before the
    // wait began, as well as spurious wake-ups.
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool Http_Server::Wait_Or_Stop(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // Returns true when the full wait passed, and false as soon as stopping_ is set, so delayed
    // answers end early when the server is destroyed.
    return !changed_.wait_for(lock, wait, [this] { return stopping_; });
}

void Http_Server::Accept_Loop() {
    for (;;) {
        // The listener is polled together with the wake-up, so destruction can end this otherwise
        // endless wait.
        pollfd fds[2] = {Poll_In(listener_), Poll_In(wake_)};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // The wake-up is checked before accepting, so once stopping begins no new connection is
        // taken even if one is pending.
        if (fds[1].revents != 0) {
            return;
        }
        const int connection = Accept_Unblocked(listener_);
        // A failed accept is skipped and the loop polls again.
        if (connection < 0) {
            continue;
        }
        // Each connection gets its own thread, stored under the lock; these threads are joined
        // only in the destructor.
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, connection] { Serve_Connection(connection); });
    }
}

Http_Response Http_Server::Answer_For(const Recorded_Request& request) {
    // Matching drops the query, so "/a?x=1" looks up "/a"; the recorded request keeps the full
    // target.
    const std::string path = request.target.substr(0, request.target.find('?'));
    std::function<Http_Response(const Recorded_Request&)> handler;
    {
        std::lock_guard lock(mutex_);
        const auto found = answers_.find(path);
        if (found != answers_.end()) {
            return found->second;
        }
        handler = handler_;
    }
    if (handler) {
        return handler(request);
    }
    return Http_Response::Status(404, "not found\n");
}

void Http_Server::Serve_Connection(int socket) {
    // buffer holds bytes read but not yet consumed, so a second request that has already arrived
    // is parsed in the next pass.
    std::string buffer;
    bool keep_open = true;
    while (keep_open) {
        // Read one request head, then skip its body.
        std::size_t head_end = std::string::npos;
        while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
            // Waits for data or the wake-up. A zero-byte recv (the peer closed) or a real error
            // ends the connection.
            pollfd fds[2] = {Poll_In(socket), Poll_In(wake_)};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                keep_open = false;
                break;
            }
            if (fds[1].revents != 0) {
                keep_open = false;
                break;
            }
            // The poll returned with no events on the socket, so there is nothing to read; poll
            // again.
            if (fds[0].revents == 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t got = recv(socket, chunk, static_cast<int>(sizeof chunk), 0);
            if (got < 0 && Would_Block()) {
                continue;
            }
            if (got <= 0) {
                keep_open = false;
                break;
            }
            buffer.append(chunk, static_cast<std::size_t>(got));
        }
        if (!keep_open) {
            break;
        }
        Recorded_Request request;
        // A head that fails to parse gets a 400 with no body, and the connection is then closed.
        if (!Parse_Head(std::string_view(buffer).substr(0, head_end), request)) {
            Send_All(socket, wake_, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
            break;
        }
        std::size_t body_length = 0;
        const std::string declared = request.Header("Content-Length");
        // If Content-Length is absent or not a number, body_length stays 0. The body is dropped
        // from the buffer and never recorded.
        std::from_chars(declared.data(), declared.data() + declared.size(), body_length);
        // The min keeps the erase inside the buffer. For example, with head_end 30 and
        // Content-Length 10, up to 44 bytes are removed.
        buffer.erase(0, std::min(buffer.size(), head_end + 4 + body_length));
        {
            // The request is recorded before answering, so Wait_For_Requests sees it even when the
            // answer is delayed or never sent.
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        changed_.notify_all();

        const Http_Response response = Answer_For(request);
        if (response.never_answer) {
            // The connection stays open and silent until stop or for a day, and is then closed.
            Wait_Or_Stop(std::chrono::hours(24));
            break;
        }
        // The delay is waited out before anything is sent; if stopping begins during it, the
        // connection closes without a reply.
        if (response.delay.count() > 0 && !Wait_Or_Stop(response.delay)) {
            break;
        }
        // The connection closes after this answer when the response asks for it, or when the
        // client sent "Connection: close" in any letter case.
        const bool close_after =
            response.close || Equal_No_Case(request.Header("Connection"), "close");
        std::string head =
            "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers) {
            head += name + ": " + value + "\r\n";
        }
        std::string body = response.body;
        // The body is sent in 16384-byte pieces, each framed as hex size, CRLF, data, CRLF, and
        // ends with a zero-size chunk. For example, a 20000-byte body is sent as chunks "4000" and
        // "e20". No Content-Length is sent in this case.
        if (response.chunked) {
            head += "Transfer-Encoding: chunked\r\n";
            body.clear();
            constexpr std::size_t k_chunk = 16384;
            for (std::size_t at = 0; at < response.body.size(); at += k_chunk) {
                const std::size_t size = std::min(k_chunk, response.body.size() - at);
                char length[24];
                std::snprintf(length, sizeof length, "%zx\r\n", size);
                body += length;
                body.append(response.body, at, size);
                body += "\r\n";
            }
            body += "0\r\n\r\n";
        } else {
            // Content-Length is the real body size, also for HEAD, where the body itself is then
            // not sent.
            head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        }
        if (close_after) {
            head += "Connection: close\r\n";
        }
        head += "\r\n";
        const bool is_head = request.method == "HEAD";
        if (!Send_All(socket, wake_, head) || (!is_head && !Send_All(socket, wake_, body))) {
            break;
        }
        keep_open = !close_after;
    }
    // The connection's own thread closes the socket on every way out of the loop.
    close(socket);
}

}  // namespace velkor::testing
