// The delay network: one thread reads the TUN device and decides each answer, another writes
// the answers when they are due.
#include "delay_network/delay_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "delay_network/connection_threads.h"
#include "delay_network/network_namespace.h"

namespace velkor::delay_network {

namespace {

using Bytes = std::vector<std::uint8_t>;

// IP protocol numbers, and TCP flag bits as they sit in byte 13 of the TCP header.
constexpr std::uint8_t k_tcp = 6;
constexpr std::uint8_t k_icmp = 1;
constexpr std::uint8_t k_icmp6 = 58;
constexpr std::uint8_t k_fin = 0x01;
constexpr std::uint8_t k_syn = 0x02;
constexpr std::uint8_t k_rst = 0x04;
constexpr std::uint8_t k_ack = 0x10;

// Sums big-endian 16-bit words into a 32-bit accumulator, where the carries pile up above bit 16.
// An odd last byte counts as a high byte with a zero low byte. For example, bytes 01 02 03 give
// 0x0102 + 0x0300 = 0x0402. `sum` lets several pieces be added up in turn.
std::uint32_t Sum(const std::uint8_t* data, std::size_t length, std::uint32_t sum = 0) {
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    }
    if (length % 2 != 0) {
        sum += static_cast<std::uint32_t>(data[length - 1] << 8);
    }
    return sum;
}

// Adds the carries back in until the value fits in 16 bits, then inverts it, which gives the
// one's-complement checksum. For example, 0x1FFFE folds to 0xFFFE + 1 = 0xFFFF, which inverts to
// 0x0000.
std::uint16_t Fold(std::uint32_t sum) {
    while (sum >> 16 != 0) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

// Writes the low 16 bits of `value`, high byte first.
void Put16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

void Put32(std::uint8_t* at, std::uint32_t value) {
    Put16(at, value >> 16);
    Put16(at + 2, value & 0xFFFF);
}

std::uint32_t Get32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
           static_cast<std::uint32_t>(at[2]) << 8 | at[3];
}

// An IP packet from `source` to `destination` (4 or 16 bytes each) carrying `payload` of
// `protocol`; the payload's checksum (at `checksum_at`, or none when negative) is filled in.
Bytes Ip_Packet(const std::uint8_t* source, const std::uint8_t* destination,
                std::size_t address_length, std::uint8_t protocol, Bytes payload, int checksum_at) {
    const bool v6 = address_length == 16;
    std::uint32_t pseudo = 0;
    if (checksum_at >= 0) {
        std::uint8_t tail[8] = {};
        pseudo = Sum(source, address_length);
        pseudo = Sum(destination, address_length, pseudo);
        // The 8-byte tail holds a 32-bit length and then the protocol in its last byte, which is
        // the IPv6 pseudo-header layout. For IPv4, TCP adds up to the same sum as its own zero,
        // protocol and 16-bit length fields, because the extra zero bytes add nothing.
        if (v6 || protocol != k_icmp) {
            Put32(tail, static_cast<std::uint32_t>(payload.size()));
            tail[7] = protocol;
            pseudo = Sum(tail, 8, pseudo);
        }
        if (!v6 && protocol == k_icmp) {
            pseudo = 0;  // the ICMPv4 checksum covers the message alone
        }
        // The checksum field is zeroed before the sum, so an old value in the payload does not
        // count.
        Put16(&payload[static_cast<std::size_t>(checksum_at)], 0);
        Put16(&payload[static_cast<std::size_t>(checksum_at)],
              Fold(Sum(payload.data(), payload.size(), pseudo)));
    }
    Bytes packet;
    if (v6) {
        // IPv6 header: version 6 in the top nibble, a payload length that leaves out the 40-byte
        // header, the next-header protocol and a hop limit of 64.
        packet.assign(40, 0);
        packet[0] = 0x60;
        Put16(&packet[4], static_cast<std::uint32_t>(payload.size()));
        packet[6] = protocol;
        packet[7] = 64;
        std::memcpy(&packet[8], source, 16);
        std::memcpy(&packet[24], destination, 16);
    } else {
        packet.assign(20, 0);
        // 0x45 is version 4 with a 20-byte header and no options. The total length counts the
        // header, and the TTL is 64. The header checksum is worked out last, over the 20 bytes
        // while its own field is still zero.
        packet[0] = 0x45;
        Put16(&packet[2], static_cast<std::uint32_t>(20 + payload.size()));
        packet[6] = 0x40;  // don't fragment
        packet[8] = 64;
        packet[9] = protocol;
        std::memcpy(&packet[12], source, 4);
        std::memcpy(&packet[16], destination, 4);
        Put16(&packet[10], Fold(Sum(packet.data(), 20)));
    }
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

// A host's key: its address's raw bytes (4 or 16); "" for no address.
std::string Host_Key(const std::string& address) {
    std::uint8_t bytes[16] = {};
    if (inet_pton(AF_INET, address.c_str(), bytes) == 1) {
        return std::string(reinterpret_cast<const char*>(bytes), 4);
    }
    if (inet_pton(AF_INET6, address.c_str(), bytes) == 1) {
        return std::string(reinterpret_cast<const char*>(bytes), 16);
    }
    return {};
}

// The id of a probe or of the probe an answer is for (Held_Probe::probe_id), from an IP packet
// of the device's traffic; "" for any other packet. `from_device`: the packet comes from the
// network's side (an answer).
std::string Probe_Id(const std::uint8_t* packet, std::size_t length, bool from_device) {
    if (length < 20) {
        return {};
    }
    const bool v6 = packet[0] >> 4 == 6;
    // The IPv4 header length comes from the low nibble, in 4-byte words. The check below makes
    // sure the 8 bytes needed for either an echo or the TCP ports and sequence number are there.
    const std::size_t header = v6 ? 40 : (packet[0] & 0x0F) * 4U;
    const std::size_t address_length = v6 ? 16 : 4;
    if ((!v6 && packet[0] >> 4 != 4) || length < header + 8) {
        return {};
    }
    const std::uint8_t protocol = v6 ? packet[6] : packet[9];
    // The probe's source and destination: an answer's destination and source.
    const std::uint8_t* source = packet + (v6 ? 8 : 12);
    const std::uint8_t* destination = source + address_length;
    // The id is the prober's address, then the target's, then what marks the probe. For an answer
    // the two addresses are swapped, so a probe and its answer give the same id.
    std::string id(reinterpret_cast<const char*>(from_device ? destination : source),
                   address_length);
    id.append(reinterpret_cast<const char*>(from_device ? source : destination), address_length);
    const std::uint8_t* body = packet + header;
    // Only echo requests going out and echo replies coming back count. Any other ICMP type gives
    // "". An echo's mark is "e" followed by its identifier and sequence number, the 4 bytes at
    // body + 4.
    if (protocol == (v6 ? k_icmp6 : k_icmp)) {
        const std::uint8_t type = from_device ? (v6 ? 129 : 0) : (v6 ? 128 : 8);
        if (body[0] != type) {
            return {};
        }
        return id.append("e").append(reinterpret_cast<const char*>(body + 4), 4);
    }
    if (protocol != k_tcp || length < header + 20) {
        return {};
    }
    const std::uint8_t flags = body[13];
    if (!from_device) {
        if ((flags & k_syn) == 0 || (flags & k_ack) != 0) {
            return {};
        }
        id.append(reinterpret_cast<const char*>(body), 2);             // source port
        return id.append(reinterpret_cast<const char*>(body + 4), 4);  // sequence number
    }
    // A SYN-ACK, or the refusal of a closed port: it acknowledges the SYN's sequence + 1.
    if ((flags & k_ack) == 0 || ((flags & k_syn) == 0 && (flags & k_rst) == 0)) {
        return {};
    }
    id.append(reinterpret_cast<const char*>(body + 2), 2);  // the prober's port
    // For example, a SYN with sequence 1000 is answered with acknowledgement 1001, and 1001 - 1
    // gives back the SYN's 1000, so both get the same id.
    const std::uint32_t sequence = Get32(body + 8) - 1;
    std::uint8_t bytes[4];
    Put32(bytes, sequence);
    return id.append(reinterpret_cast<const char*>(bytes), 4);
}

// Makes the TUN device `name` in the calling thread's network namespace: its descriptor, or
// -1 with `error` set (the descriptor of a device that could not be made is closed).
int Open_Tun(const char* name, std::string& error) {
    // IFF_NO_PI makes every read and write a bare IP packet with no prefix, which Probe_Id and
    // Answer rely on when they read the version nibble from byte 0. `request` is zeroed, so
    // strncpy with IFNAMSIZ - 1 leaves the name terminated.
    const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open /dev/net/tun: " + std::string(std::strerror(errno));
        return -1;
    }
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (ioctl(fd, TUNSETIFF, &request) != 0) {
        error = "cannot make TUN device " + std::string(name) + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

Delay_Network::Delay_Network() {
    // On any failure from here on, error_ is set and the constructor returns before either thread
    // starts. The destructor then finds nothing to join and just closes what was opened.
    tun_ = Open_Tun(k_device_name, error_);
    if (tun_ < 0) {
        return;
    }
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"addr", "add", std::string(k_own_address_v4) + "/16", "dev",
                                   k_device_name},
          std::vector<std::string>{"-6", "addr", "add", std::string(k_own_address_v6) + "/64",
                                   "dev", k_device_name, "nodad"},
          // A thousand SYNs or echoes at once must not overflow the device's queue.
          std::vector<std::string>{"link", "set", k_device_name, "txqueuelen", "20000"},
          std::vector<std::string>{"link", "set", k_device_name, "up"}}) {
        // Each setup step's result goes into error_. The first non-empty one ends the setup,
        // leaving the device open.
        error_ = Ip(command);
        if (!error_.empty()) {
            return;
        }
    }
    // No queueing discipline: a probe goes to the device within its sender's own send call.
    // Behind a queue, a sender that the busy machine wants to preempt leaves its packets to
    // the kernel's transmit work, which may run milliseconds later, and the probe's round
    // trip would carry a delay that neither the network nor the tool made.
    error_ =
        Run_Command("/usr/sbin/tc", {"qdisc", "replace", "dev", k_device_name, "root", "noqueue"});
    if (!error_.empty()) {
        return;
    }
    // The kernel stamps each packet as it passes the device, in the sender's own context: the
    // truth of how long a probe was away, whichever thread was slow to read or write it.
    watch_ = socket(AF_PACKET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL));
    // This socket is optional. If it cannot be opened, bound or told to stamp packets, watch_
    // stays -1: poll skips a negative descriptor, and Probes_To falls back to the held times the
    // writer measures.
    if (watch_ >= 0) {
        ifreq named{};
        std::strncpy(named.ifr_name, k_device_name, IFNAMSIZ - 1);
        sockaddr_ll device{};
        device.sll_family = AF_PACKET;
        device.sll_protocol = htons(ETH_P_ALL);
        // An index of 0 means the device lookup failed, and the check below treats it as a
        // failure.
        device.sll_ifindex = ioctl(watch_, SIOCGIFINDEX, &named) == 0 ? named.ifr_ifindex : 0;
        const int on = 1;
        const int room = 8 << 20;
        // An 8 MiB receive buffer keeps bursts of probes from overflowing it. SO_RCVBUFFORCE needs
        // privilege, and if it fails the default buffer stays.
        setsockopt(watch_, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
        if (device.sll_ifindex == 0 ||
            bind(watch_, reinterpret_cast<const sockaddr*>(&device), sizeof device) != 0 ||
            setsockopt(watch_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
            close(watch_);
            watch_ = -1;
        }
    }
    // The destructor writes to this eventfd to end Read_Loop's poll. The threads start only after
    // every descriptor they use is set.
    stop_ = eventfd(0, EFD_CLOEXEC);
    reader_ = std::thread([this] { Read_Loop(); });
    writer_ = std::thread([this] { Write_Loop(); });
    // Answers are due to the millisecond on a machine busy with other work: run the two
    // threads ahead of ordinary ones where allowed (root); without it they still work.
    sched_param priority{};
    priority.sched_priority = 10;
    // The return values are ignored: without the privilege, the threads keep the normal
    // scheduling.
    pthread_setschedparam(reader_.native_handle(), SCHED_FIFO, &priority);
    pthread_setschedparam(writer_.native_handle(), SCHED_FIFO, &priority);
}

// stopping_ together with notify_all ends Write_Loop, and the eventfd write ends Read_Loop's poll.
// Both threads are joined before any descriptor they use is closed.
Delay_Network::~Delay_Network() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (stop_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(stop_, &one, sizeof one);
    }
    if (reader_.joinable()) {
        reader_.join();
    }
    if (writer_.joinable()) {
        writer_.join();
    }
    if (stop_ >= 0) {
        close(stop_);
    }
    if (watch_ >= 0) {
        close(watch_);
    }
    if (tun_ >= 0) {
        close(tun_);
    }
    if (forward_ >= 0) {
        close(forward_);
    }
}

// Shorthand that fills a Host_Setting with just these four fields.
void Delay_Network::Add_Host(const std::string& address, int delay_ms, std::set<int> open_ports,
                             bool silent) {
    Host_Setting setting;
    setting.delay_ms = delay_ms;
    setting.open_ports = std::move(open_ports);
    setting.silent = silent;
    Add_Host(address, std::move(setting));
}

void Delay_Network::Add_Host(const std::string& address, Host_Setting setting) {
    const std::string key = Host_Key(address);
    // An address that is neither IPv4 nor IPv6 is ignored without any report.
    if (key.empty()) {
        return;
    }
    // Only forwarded IPv4 hosts added after Forward_To has set server_side_ reach this step. It
    // runs in the server side's thread, and its failure goes into error_ only if no error is
    // recorded yet.
    if (setting.forwarded && server_side_ != nullptr && key.size() == 4) {
        std::string failed;
        server_side_->Run([&] {
            failed = Ip({"addr", "add", address + "/32", "dev", k_forward_device_name});
        });
        if (!failed.empty() && error_.empty()) {
            error_ = failed;
        }
    }
    std::lock_guard lock(mutex_);
    // A host set again starts its probe count afresh; what it did with earlier probes stays on
    // record, and answers still held for them find their records.
    Host& host = hosts_[key];
    host.setting = std::move(setting);
    host.probes = 0;
}

// Refused while the network itself failed to set up. The device is made and configured inside the
// server side's thread. On failure its descriptor is closed and nothing is published.
std::string Delay_Network::Forward_To(Namespace_Thread& server_side) {
    if (!error_.empty()) {
        return error_;
    }
    std::string failed;
    int fd = -1;
    server_side.Run([&] {
        fd = Open_Tun(k_forward_device_name, failed);
        if (fd < 0) {
            return;
        }
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"link", "set", k_forward_device_name, "txqueuelen", "20000"},
              std::vector<std::string>{"link", "set", k_forward_device_name, "up"},
              std::vector<std::string>{"route", "add", std::string(k_own_address_v4) + "/32", "dev",
                                       k_forward_device_name}}) {
            failed = Ip(command);
            if (!failed.empty()) {
                return;
            }
        }
    });
    if (!failed.empty()) {
        if (fd >= 0) {
            close(fd);
        }
        return failed;
    }
    server_side_ = &server_side;
    // Published last, with an atomic store, so Read_Loop and Answer see the descriptor only once
    // the device is fully set up.
    forward_.store(fd);
    return {};
}

// Counts packets the writer has taken off the queue for the TUN device. Each one is counted just
// before it is written, and forwarded packets are not counted.
std::uint64_t Delay_Network::Answered() const {
    std::lock_guard lock(mutex_);
    return answered_;
}

void Delay_Network::Read_Loop() {
    // 65536 bytes holds any IP packet up to the largest length the 16-bit length fields allow.
    std::uint8_t packet[65536];
    for (;;) {
        // The server side's device may come later (Forward_To): look again every 100 ms.
        const int forward = forward_.load();
        pollfd watched[4] = {
            {stop_, POLLIN, 0}, {tun_, POLLIN, 0}, {watch_, POLLIN, 0}, {forward, POLLIN, 0}};
        // Until the forward device exists, poll wakes every 100 ms so forward_ gets read again.
        // After that it waits without a timeout, because forward_ is stored only once.
        const int ready = poll(watched, forward >= 0 ? 4 : 3, forward >= 0 ? -1 : 100);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (ready <= 0) {
            continue;
        }
        // A stop wins over any packets that are also ready.
        if (watched[0].revents != 0) {
            return;
        }
        if (watched[1].revents != 0) {
            const ssize_t length = read(tun_, packet, sizeof packet);
            if (length > 0) {
                // The arrival time is taken as soon as the read returns, before Answer waits for
                // the lock.
                Answer(packet, static_cast<std::size_t>(length), std::chrono::steady_clock::now());
            }
        }
        if (watched[2].revents != 0) {
            Read_Stamp();
        }
        if (forward >= 0 && watched[3].revents != 0) {
            // What the servers send comes back at once.
            const ssize_t length = read(forward, packet, sizeof packet);
            if (length > 0) {
                [[maybe_unused]] auto written =
                    write(tun_, packet, static_cast<std::size_t>(length));
            }
        }
    }
}

// Drains the non-blocking socket until recvmsg returns nothing. With MSG_TRUNC, the length
// returned is the packet's full size, so the std::min below keeps Probe_Id inside the 128 bytes
// that were copied.
void Delay_Network::Read_Stamp() {
    std::uint8_t packet[128];  // the headers are enough
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    for (;;) {
        sockaddr_ll from{};
        iovec part{packet, sizeof packet};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t length = recvmsg(watch_, &message, MSG_TRUNC);
        if (length <= 0) {
            return;
        }
        // The kernel's stamp uses the real-time clock. Only differences between two stamps are
        // used, so they are never compared with steady-clock times.
        std::optional<std::chrono::system_clock::time_point> stamp;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS) {
                timespec at{};
                std::memcpy(&at, CMSG_DATA(header), sizeof at);
                stamp = std::chrono::system_clock::time_point(
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::seconds(at.tv_sec) + std::chrono::nanoseconds(at.tv_nsec)));
            }
        }
        // Packets the kernel sends out through the device are probes. Packets written into the
        // device by this code count as coming from the device, and those are answers.
        const bool from_device = from.sll_pkttype != PACKET_OUTGOING;
        const std::string id = Probe_Id(
            packet, std::min(static_cast<std::size_t>(length), sizeof packet), from_device);
        if (!stamp || id.empty()) {
            continue;
        }
        std::lock_guard lock(mutex_);
        (from_device ? answer_came_ : probe_sent_).emplace(id, *stamp);
    }
}

// Holds the lock except while writing. It waits until the earliest due time, and every Schedule
// notifies, so a packet that becomes the new earliest one is noticed. Each wake-up goes back round
// the loop and checks everything again.
void Delay_Network::Write_Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_) {
            return;
        }
        if (due_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const auto at = due_.top().at;
        if (std::chrono::steady_clock::now() < at) {
            changed_.wait_until(lock, at);
            continue;
        }
        Due due = due_.top();
        due_.pop();
        if (due.fd == tun_) {
            ++answered_;
        }
        // The lock is released during the write so the reader can go on deciding answers.
        lock.unlock();
        [[maybe_unused]] auto written = write(due.fd, due.packet.data(), due.packet.size());
        const Time sent = std::chrono::steady_clock::now();
        lock.lock();
        // For a probe, `held` becomes the time from reading it to finishing the answer's write. It
        // is the fallback when there are no kernel stamps.
        if (!due.probe_host.empty()) {
            std::vector<Held_Probe>& records = hosts_.at(due.probe_host).records;
            Held_Probe& probe = records.at(due.probe_index);
            probe.record.held =
                std::chrono::duration_cast<std::chrono::microseconds>(sent - probe.arrived);
        }
    }
}

// Every push takes the next next_order_ value. The writer is notified after the lock is released.
void Delay_Network::Schedule(Time at, int fd, Bytes packet, const std::string& probe_host,
                             std::size_t probe_index) {
    {
        std::lock_guard lock(mutex_);
        due_.push({at, next_order_++, fd, std::move(packet), probe_host, probe_index});
    }
    changed_.notify_all();
}

std::vector<Probe_Record> Delay_Network::Probes_To(const std::string& address, bool echo) const {
    const std::string key = Host_Key(address);
    std::vector<Probe_Record> records;
    std::lock_guard lock(mutex_);
    const auto found = hosts_.find(key);
    if (found == hosts_.end()) {
        return records;
    }
    for (const Held_Probe& probe : found->second.records) {
        // Skips probes of the other kind, and probes that were not lost but whose answer has not
        // been written yet, whose held time is still -1.
        if (probe.record.echo != echo || (!probe.record.lost && probe.record.held.count() < 0)) {
            continue;
        }
        Probe_Record record = probe.record;
        const auto sent = probe_sent_.find(probe.probe_id);
        const auto came = answer_came_.find(probe.probe_id);
        // When both stamps exist and are in order, the kernel's times win. For example, a probe
        // stamped at 10.000 s and its answer at 10.050 s give 50000 µs.
        if (!record.lost && sent != probe_sent_.end() && came != answer_came_.end() &&
            came->second >= sent->second) {
            record.held =
                std::chrono::duration_cast<std::chrono::microseconds>(came->second - sent->second);
        }
        records.push_back(record);
    }
    return records;
}

Probe_Truth Summarise_Probes(const std::vector<Probe_Record>& records) {
    Probe_Truth truth;
    std::vector<std::int64_t> held;
    for (const Probe_Record& record : records) {
        ++truth.probes;
        if (record.lost) {
            ++truth.lost;
        } else {
            held.push_back(record.held.count());
        }
    }
    if (!held.empty()) {
        std::sort(held.begin(), held.end());
        // The median of the held times of the probes that were not lost. With an even count, the
        // two middle values are averaged in whole microseconds. For example, {10, 20, 30, 40}
        // gives (20 + 30) / 2 = 25. With no such probes, the median keeps its default.
        const std::size_t middle = held.size() / 2;
        truth.median_held_us =
            held.size() % 2 != 0 ? held[middle] : (held[middle - 1] + held[middle]) / 2;
    }
    return truth;
}

std::optional<std::chrono::microseconds> Delay_Network::Delay_For(Host& host, bool probe) {
    const Host_Setting& setting = host.setting;
    std::chrono::microseconds delay = std::chrono::milliseconds(setting.delay_ms);
    // A packet that is not a probe gets the plain delay, with no loss or jitter, and does not
    // count toward the probe total.
    if (!probe) {
        return delay;
    }
    const std::uint64_t k = host.probes++;
    const auto loss = static_cast<std::uint64_t>(std::clamp(setting.loss_percent, 0, 100));
    // Probe k (counting from 0) is lost when floor((k + 1) × loss / 100) goes past floor(k × loss
    // / 100), which spreads the losses evenly. At 25 %, probes 3, 7, 11 and so on are lost. 0 %
    // loses none and 100 % loses every probe.
    if ((k + 1) * loss / 100 > k * loss / 100) {
        return std::nullopt;
    }
    static constexpr int k_jitter_steps[] = {0, 1, -1};
    // Jitter cycles 0, +j, -j by k, and lost probes count too. The result is clamped at zero. For
    // example, a 5 ms delay with 10 ms jitter at k = 2 gives -5 ms, which becomes 0.
    delay += std::chrono::milliseconds(setting.jitter_ms * k_jitter_steps[k % 3]);
    return std::max(delay, std::chrono::microseconds(0));
}

void Delay_Network::Answer(const std::uint8_t* packet, std::size_t length, Time arrived) {
    if (length < 20) {
        return;
    }
    const bool v6 = packet[0] >> 4 == 6;
    std::size_t header = 0;
    std::size_t address_length = 0;
    std::uint8_t protocol = 0;
    const std::uint8_t* source = nullptr;
    const std::uint8_t* destination = nullptr;
    if (v6) {
        if (length < 40) {
            return;
        }
        header = 40;
        address_length = 16;
        protocol = packet[6];
        source = packet + 8;
        destination = packet + 24;
    } else if (packet[0] >> 4 == 4) {
        header = (packet[0] & 0x0F) * 4U;
        address_length = 4;
        protocol = packet[9];
        source = packet + 12;
        destination = packet + 16;
        // The IPv4 total length wins over the read length, so bytes past the end of the packet are
        // cut off. A header or total length that cannot fit drops the packet.
        const std::size_t total = static_cast<std::size_t>(packet[2] << 8 | packet[3]);
        if (header < 20 || total < header || total > length) {
            return;
        }
        length = total;
    } else {
        return;
    }
    if (header > length) {
        return;
    }
    const std::uint8_t* body = packet + header;
    const std::size_t body_length = length - header;

    const std::uint8_t echo_request = v6 ? 128 : 8;
    const std::uint8_t echo_reply = v6 ? 129 : 0;
    const bool echo = protocol == (v6 ? k_icmp6 : k_icmp) && body_length >= 8 &&
                      body[0] == echo_request && body[1] == 0;
    const bool syn = protocol == k_tcp && body_length >= 20 && (body[13] & k_syn) != 0 &&
                     (body[13] & k_ack) == 0;
    // The host is looked up by destination, because probes go from this machine to the addresses
    // added with Add_Host.
    const std::string key(reinterpret_cast<const char*>(destination), address_length);
    const std::string probe_id = echo || syn ? Probe_Id(packet, length, false) : std::string();
    Host_Setting host;
    std::chrono::microseconds host_delay{0};
    // The probe's record, when this is a probe: the answer's write completes it.
    std::string probe_host;
    std::size_t probe_index = 0;
    {
        std::lock_guard lock(mutex_);
        auto found = hosts_.find(key);
        if (found == hosts_.end()) {
            return;
        }
        std::vector<Held_Probe>& records = found->second.records;
        // A SYN sent again (the kernel retransmits after a second without an answer) shares
        // its probe's fate: dropped again when that was, else answered after the plain delay.
        // It is no new probe: the jitter and loss patterns and the record go on as they were.
        const auto original =
            syn ? std::find_if(records.rbegin(), records.rend(),
                               [&](const Held_Probe& held) { return held.probe_id == probe_id; })
                : records.rend();
        // Only a new echo or SYN is a probe. A silent host never reaches Delay_For, so its probes
        // are recorded as lost and its probe count does not move.
        const bool probe = (echo || syn) && original == records.rend();
        std::optional<std::chrono::microseconds> delay;
        if (original != records.rend()) {
            if (!original->record.lost) {
                delay = std::chrono::milliseconds(found->second.setting.delay_ms);
            }
        } else if (!found->second.setting.silent) {
            delay = Delay_For(found->second, probe);
        }
        if (probe) {
            // The record is {echo, lost when no delay was chosen, held -1}. The writer fills in
            // the held time when it writes the answer.
            records.push_back(
                {{echo, !delay.has_value(), std::chrono::microseconds(-1)}, arrived, probe_id});
            probe_host = key;
            probe_index = records.size() - 1;
        }
        if (!delay) {
            return;  // lost on the way
        }
        host_delay = *delay;
        host = found->second.setting;
    }
    const Time due = arrived + host_delay;
    // For a forwarded host, nothing is answered here: the original packet goes to the server side
    // at the due time. Before Forward_To has run, the packet is dropped.
    if (host.forwarded) {
        const int forward = forward_.load();
        if (forward >= 0) {
            Schedule(due, forward, Bytes(packet, packet + length), probe_host, probe_index);
        }
        return;
    }

    if (echo) {
        // The reply echoes the request's identifier, sequence number and data as they are. Only
        // the type changes, the addresses are swapped, and Ip_Packet recomputes the checksum at
        // offset 2.
        Bytes reply(body, body + body_length);
        reply[0] = echo_reply;
        Schedule(due, tun_,
                 Ip_Packet(destination, source, address_length, protocol, std::move(reply), 2),
                 probe_host, probe_index);
        return;
    }
    if (protocol != k_tcp || body_length < 20) {
        return;
    }
    // The data offset is the top nibble of byte 12, in 4-byte words.
    const std::size_t tcp_header = (body[12] >> 4) * 4U;
    if (tcp_header < 20 || tcp_header > body_length) {
        return;
    }
    const std::uint8_t flags = body[13];
    const int port = body[2] << 8 | body[3];
    const std::uint32_t sequence = Get32(body + 4);
    const std::uint32_t acknowledged = Get32(body + 8);
    const std::size_t data_length = body_length - tcp_header;
    // A reset from the prober gets no answer.
    if ((flags & k_rst) != 0) {
        return;
    }
    // A bare 20-byte header with no options and a window of 65535. Its checksum, at offset 16, is
    // filled in by Ip_Packet.
    Bytes segment(20, 0);
    std::memcpy(&segment[0], body + 2, 2);  // ports swapped
    std::memcpy(&segment[2], body, 2);
    segment[12] = 5 << 4;
    Put16(&segment[14], 65535);
    Time at = due;
    if ((flags & k_syn) != 0 && (flags & k_ack) == 0) {
        if (host.open_ports.count(port) != 0) {
            // The initial sequence number is worked out from the SYN's, so a repeated SYN gets the
            // same SYN-ACK. For example, sequence 2 gives 0x1000 + 14 = 0x100E, wrapping modulo
            // 2^32.
            Put32(&segment[4], 0x1000 + sequence * 7);  // any initial sequence number
            segment[13] = k_syn | k_ack;
        } else {
            segment[13] = k_rst | k_ack;
        }
        // Both the SYN-ACK and the refusal acknowledge the SYN's sequence number + 1, which
        // Probe_Id relies on to match the answer to its probe.
        Put32(&segment[8], sequence + 1);
    } else if ((flags & k_fin) != 0 || data_length > 0) {
        // Data or a FIN after the handshake is reset at once, with no delay. The reset uses the
        // peer's acknowledgement number as its sequence number so that it falls inside the window.
        Put32(&segment[4], acknowledged);
        segment[13] = k_rst;
        at = arrived;
        probe_host.clear();
    } else {
        // The handshake's final ACK gets no answer, so the connection looks established to the
        // prober.
        return;  // the handshake's last ACK
    }
    Schedule(at, tun_,
             Ip_Packet(destination, source, address_length, k_tcp, std::move(segment), 16),
             probe_host, probe_index);
}

}  // namespace velkor::delay_network
