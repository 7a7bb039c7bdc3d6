#!/usr/bin/env python3
"""Writes the demo's catalogue: the sample catalogue with a demo group at the top of the menu,
whose rule points at the candidates of the demo network (beside it a malformed entry, as a
downloaded catalogue may hold one, and a rule with a candidate on this machine), and the demo network's upstream resolver in front of the
resolver list.

    demo_catalogue.py SAMPLE.ini OUT.ini
"""
import sys

GROUP = "Velkor demo"
RULE_ID = "601"
# Candidates in the order the catalogue lists them (not the order of their delays).
CANDIDATES = ["10.13.1.3", "10.13.1.4", "10.13.1.1", "10.13.1.5", "10.13.1.6", "10.13.1.2"]
DOMAINS = ["dl.velkor-demo.example", "cdn.velkor-demo.example"]
UPSTREAM = "10.13.2.53"
RULE = "|".join([
    "Demo downloads", "演示下载", ",".join(CANDIDATES), ",".join(DOMAINS),
    "Demo network: set delays, one silent, one with closed ports, the lowest ping downloads slowly; "
    "double-click an IP for its speed, or Find the fastest",
    "演示网络: 各有设定的延迟, 一个不应答, 一个端口关闭, 延迟最低的下载慢; 双击IP测下载速度, 或寻找最快",
    "443", ",".join(DOMAINS), f"https://{DOMAINS[0]}/speedtest/64MB.bin"])
# A malformed entry (4 of its 7 fields), as one bad line of a downloaded catalogue: choosing it
# shows "Data exception" and changes nothing. Listed first, the menu shows it second.
BROKEN_ID = "602"
BROKEN = "|".join(["Broken entry", "损坏的条目", CANDIDATES[0], DOMAINS[0]])
# A rule whose last candidate is this machine (a listener on 127.0.0.1:80 that the walk starts):
# it answers within a millisecond and Check sorts it first. Listed first, the menu shows it
# third.
LOCAL_ID = "603"
LOCAL_DOMAIN = "local.velkor-demo.example"
LOCAL = "|".join([
    "Demo local", "演示本机", ",".join(["10.13.1.3", "10.13.1.1", "127.0.0.1"]), LOCAL_DOMAIN,
    "Demo network and this computer", "演示网络与本机", "80"])


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8", newline="") as f:
        lines = f.read().split("\r\n")
    out = []
    section = ""
    icon = ""
    for line in lines:
        if line.startswith("[") and line.endswith("]"):
            section = line[1:-1]
        elif section == "Arcadia One" and line.startswith("ICO=") and not icon:
            icon = line
        if section == "velkor" and line.startswith("Group="):
            # The menu lists the groups from the last one up.
            line += f",|,{GROUP}"
        elif section == "DNS_UPStream" and line.startswith("ID="):
            line = "ID=velkor_demo," + line[len("ID="):]
            out.append(line)
            out.append(f"velkor_demo=Demo upstream {UPSTREAM}|演示上游 {UPSTREAM}|{UPSTREAM}")
            continue
        if line == "#end_velkor":
            out += [f"[{GROUP}]", "ZH=Velkor 演示", icon, f"ID={LOCAL_ID},{BROKEN_ID},{RULE_ID}",
                    f"{RULE_ID}={RULE}", f"{BROKEN_ID}={BROKEN}", f"{LOCAL_ID}={LOCAL}", ""]
        out.append(line)
    with open(target, "w", encoding="utf-8", newline="") as f:
        f.write("\r\n".join(out))


if __name__ == "__main__":
    main()
