#!/usr/bin/env python3
"""A delaying wire between two network namespaces, in user space (the kernel here has no netem).

Makes one TUN device in each namespace and copies IP packets between them. A packet going to
the server side waits the delay set for its destination address before it is passed on; a
packet to a silent address is dropped. Replies go back at once, so a TCP connect or an ICMP
echo to an address takes about its delay. Runs until it gets SIGTERM or SIGINT.

Jitter and loss apply to the probes of an address (TCP SYNs and ICMP echo requests), counted
from its first: probe k waits delay + (0, +jitter, -jitter)[k mod 3] ms, so the median of five
in a row stays at the delay; a loss of 20 percent drops the fifth of every five probes, 40 the
third and the fifth. Other packets keep the plain delay, so downloads are not reordered.

    delay_link.py --client-ns NS --client-dev DEV --server-ns NS --server-dev DEV \
                  --delay 10.13.1.1=20 --delay 10.13.1.2=60 --silent 10.13.1.4 \
                  --jitter 10.13.1.2=10 --loss 10.13.1.2=20
"""
import argparse
import ctypes
import fcntl
import heapq
import os
import select
import signal
import socket
import struct
import threading
import time

TUNSETIFF = 0x400454CA
IFF_TUN = 0x0001
IFF_NO_PI = 0x1000
CLONE_NEWNET = 0x40000000

libc = ctypes.CDLL(None, use_errno=True)


def enter_namespace(name):
    fd = os.open(f"/run/netns/{name}", os.O_RDONLY)
    try:
        if libc.setns(fd, CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), f"setns {name}")
    finally:
        os.close(fd)


def open_tun(namespace, device):
    enter_namespace(namespace)
    fd = os.open("/dev/net/tun", os.O_RDWR)
    fcntl.ioctl(fd, TUNSETIFF, struct.pack("16sH", device.encode(), IFF_TUN | IFF_NO_PI))
    return fd


def destination(packet):
    version = packet[0] >> 4
    if version == 4 and len(packet) >= 20:
        return socket.inet_ntop(socket.AF_INET, packet[16:20])
    if version == 6 and len(packet) >= 40:
        return socket.inet_ntop(socket.AF_INET6, packet[24:40])
    return ""


def is_probe(packet):
    """A TCP SYN (without ACK) or an ICMP echo request, IPv4 or IPv6."""
    version = packet[0] >> 4
    if version == 4 and len(packet) >= 20:
        header, protocol = (packet[0] & 0x0F) * 4, packet[9]
    elif version == 6 and len(packet) >= 40:
        header, protocol = 40, packet[6]
    else:
        return False
    if protocol == 6 and len(packet) >= header + 14:
        return packet[header + 13] & 0x12 == 0x02
    if protocol in (1, 58) and len(packet) > header:
        return packet[header] == (8 if protocol == 1 else 128)
    return False


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--client-ns", required=True)
    parser.add_argument("--client-dev", required=True)
    parser.add_argument("--server-ns", required=True)
    parser.add_argument("--server-dev", required=True)
    parser.add_argument("--delay", action="append", default=[], help="ADDRESS=MILLISECONDS")
    parser.add_argument("--silent", action="append", default=[], help="ADDRESS nobody answers")
    parser.add_argument("--jitter", action="append", default=[], help="ADDRESS=MILLISECONDS")
    parser.add_argument("--loss", action="append", default=[], help="ADDRESS=PERCENT")
    parser.add_argument("--ready", help="file written once both devices exist")
    options = parser.parse_args()
    delays = {}
    for item in options.delay:
        address, ms = item.split("=", 1)
        delays[address] = int(ms) / 1000.0
    silent = set(options.silent)
    jitter = {a: int(v) / 1000.0 for a, v in (item.split("=", 1) for item in options.jitter)}
    loss = {a: int(v) for a, v in (item.split("=", 1) for item in options.loss)}
    probes = {}  # probes seen per address

    own = os.open("/proc/self/ns/net", os.O_RDONLY)
    client = open_tun(options.client_ns, options.client_dev)
    server = open_tun(options.server_ns, options.server_dev)
    libc.setns(own, CLONE_NEWNET)
    if options.ready:
        with open(options.ready, "w") as ready:
            ready.write("ready\n")

    due = []  # (time, sequence, packet) on their way to the server side
    due_lock = threading.Condition()
    stopping = threading.Event()
    sequence = 0

    def writer():
        while not stopping.is_set():
            with due_lock:
                while not due and not stopping.is_set():
                    due_lock.wait(0.5)
                if stopping.is_set():
                    return
                at, _, packet = due[0]
                wait = at - time.monotonic()
                if wait > 0:
                    due_lock.wait(wait)
                    continue
                heapq.heappop(due)
            try:
                os.write(server, packet)
            except OSError:
                pass

    thread = threading.Thread(target=writer, daemon=True)
    thread.start()

    def stop(*_):
        stopping.set()
        with due_lock:
            due_lock.notify()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    poller = select.poll()
    poller.register(client, select.POLLIN)
    poller.register(server, select.POLLIN)
    while not stopping.is_set():
        try:
            events = poller.poll(500)
        except InterruptedError:
            continue
        for fd, _ in events:
            try:
                packet = os.read(fd, 65536)
            except OSError:
                continue
            if fd == server:
                try:
                    os.write(client, packet)
                except OSError:
                    pass
                continue
            address = destination(packet)
            if address in silent:
                continue
            delay = delays.get(address, 0.0)
            if (address in jitter or address in loss) and is_probe(packet):
                k = probes.get(address, 0)
                probes[address] = k + 1
                percent = loss.get(address, 0)
                if (k + 1) * percent // 100 > k * percent // 100:
                    continue
                delay = max(0.0, delay + jitter.get(address, 0.0) * (0, 1, -1)[k % 3])
            if delay <= 0:
                try:
                    os.write(server, packet)
                except OSError:
                    pass
                continue
            with due_lock:
                sequence += 1
                heapq.heappush(due, (time.monotonic() + delay, sequence, packet))
                due_lock.notify()
    thread.join(1)


if __name__ == "__main__":
    main()
