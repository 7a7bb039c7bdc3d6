# The demo network, sourced by scripts/run and tests/e2e: two network namespaces joined by a
# delaying wire (delay_link.py). The tool, the demo web endpoint and the DNS server run in the
# client namespace (its own loopback, so port 53 and 127.0.0.1 collide with nobody); the
# candidates and the upstream resolver live in the server namespace.
#
#   source scripts/demo/network.sh
#   demo_network_start WORK_DIR || echo "skipped: $demo_network_why"
#   demo_in_client COMMAND...            # runs COMMAND in the client namespace
#   demo_network_stop                    # also run by the caller's EXIT trap
#
# Candidates of the demo rule (catalogue built by demo_catalogue.py):
#   10.13.1.6   10 ms  certificate for the rule's names, the lowest ping but shaped to
#                      demo_slow_mbit: a slow download
#   10.13.1.1   20 ms  certificate for the rule's names
#   10.13.1.3  120 ms  certificate for the rule's names, shaped to demo_shaped_mbit for the speed test
#   10.13.1.2  250 ms  certificate for other names; jitter 10 ms, every fifth probe lost
#   10.13.1.4  silent (the wire drops what goes to it)
#   10.13.1.5  400 ms  echoes only, no port open (TCP connects are refused)
# The delays lie far apart: on a busy machine the wire's own lateness varies by tens of ms.
# Upstream resolver: dnsmasq on 10.13.2.53, answering www.velkor-upstream.example with 10.13.9.9.

demo_client_ns=ve13c
demo_server_ns=ve13s
demo_fast=10.13.1.1
demo_wrong_certificate=10.13.1.2
demo_shaped=10.13.1.3
demo_silent=10.13.1.4
demo_closed=10.13.1.5
demo_slow=10.13.1.6
demo_upstream=10.13.2.53
demo_upstream_name=www.velkor-upstream.example
demo_upstream_answer=10.13.9.9
demo_domains=(dl.velkor-demo.example cdn.velkor-demo.example)
demo_shaped_mbit=16
demo_slow_mbit=2
demo_delays=(20 120 250 400 10)  # fast, shaped, wrong certificate, closed, slow download
demo_network_why=''
demo_network_pids=()
demo_network_up=0
# The namespaces' names are the machine's: one demo network at a time. A second run (another
# checkout's tests, a second scripts/run) waits for the first to end, up to
# VELKOR_DEMO_NETWORK_WAIT seconds, instead of taking its namespaces away.
demo_network_lock_file=${VELKOR_DEMO_NETWORK_LOCK:-/run/lock/velkor-demo-network.lock}
demo_network_lock_fd=''
# Debian's interpreter starts fastest (a version manager's shim can take seconds on a busy host).
demo_python=python3
[[ -x /usr/bin/python3 ]] && demo_python=/usr/bin/python3

demo_in_client() { ip netns exec "$demo_client_ns" "$@"; }
demo_in_server() { ip netns exec "$demo_server_ns" "$@"; }

# Waits up to $1 tenths of a second for the command that follows to succeed.
demo_wait_for() {
    local tries=$1
    shift
    for _ in $(seq "$tries"); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# Makes the throwaway CA and the two server certificates in $1.
demo_make_certificates() {
    local dir=$1 names
    names=$(printf 'DNS:%s,' "${demo_domains[@]}")
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=Velkor demo CA" \
        -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null || return 1
    demo_sign "$dir" good "/CN=${demo_domains[0]}" "${names%,}" || return 1
    demo_sign "$dir" other "/CN=other.velkor-elsewhere.example" \
        "DNS:other.velkor-elsewhere.example" || return 1
}
demo_sign() {
    local dir=$1 name=$2 subject=$3 alt_names=$4
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "$subject" -keyout "$dir/$name.key" \
        -out "$dir/$name.csr" 2>/dev/null || return 1
    printf 'subjectAltName=%s\n' "$alt_names" >"$dir/$name.ext"
    openssl x509 -req -in "$dir/$name.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
        -CAcreateserial -days 2 -extfile "$dir/$name.ext" -out "$dir/$name.pem" 2>/dev/null
}

demo_network_start() {
    local work=$1 tool missing=()
    mkdir -p "$work"
    if [[ $(id -u) -ne 0 ]]; then
        demo_network_why="not root: network namespaces, the TUN wire and port 53 need root"
        return 1
    fi
    for tool in ip tc openssl dnsmasq python3; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    [[ -c /dev/net/tun ]] || missing+=(/dev/net/tun)
    if ((${#missing[@]})); then
        demo_network_why="missing ${missing[*]}"
        return 1
    fi
    if [[ -z $demo_network_lock_fd ]]; then
        mkdir -p "$(dirname "$demo_network_lock_file")"
        exec {demo_network_lock_fd}>>"$demo_network_lock_file"
        if ! flock -n "$demo_network_lock_fd"; then
            echo "demo network: another run holds it ($demo_network_lock_file); waiting for it to end" >&2
            if ! flock -w "${VELKOR_DEMO_NETWORK_WAIT:-3600}" "$demo_network_lock_fd"; then
                exec {demo_network_lock_fd}>&-
                demo_network_lock_fd=''
                demo_network_why="another run kept the demo network ($demo_network_lock_file)"
                return 1
            fi
        fi
    fi
    # Leftovers of an earlier run that was killed before its clean-up.
    ip netns del "$demo_client_ns" 2>/dev/null || true
    ip netns del "$demo_server_ns" 2>/dev/null || true
    if ! ip netns add "$demo_client_ns" 2>"$work/netns.err" ||
        ! ip netns add "$demo_server_ns" 2>>"$work/netns.err"; then
        demo_network_why="cannot make network namespaces: $(head -1 "$work/netns.err")"
        return 1
    fi
    demo_network_up=1
    ip -n "$demo_client_ns" link set lo up
    ip -n "$demo_server_ns" link set lo up
    # A new namespace starts with datagram ICMP closed to every group; the tool's namespace
    # takes the host's setting, so a normal user's ICMP checks work there as on the host.
    ip netns exec "$demo_client_ns" sysctl -qw \
        net.ipv4.ping_group_range="$(sysctl -n net.ipv4.ping_group_range)" 2>/dev/null || true

    local here
    here=$(dirname "${BASH_SOURCE[0]}")
    rm -f "$work/wire.ready"
    "$demo_python" "$here/delay_link.py" --client-ns "$demo_client_ns" --client-dev ve13c0 \
        --server-ns "$demo_server_ns" --server-dev ve13s0 \
        --delay "$demo_fast=${demo_delays[0]}" --delay "$demo_shaped=${demo_delays[1]}" \
        --delay "$demo_wrong_certificate=${demo_delays[2]}" --delay "$demo_closed=${demo_delays[3]}" \
        --delay "$demo_slow=${demo_delays[4]}" --silent "$demo_silent" \
        --jitter "$demo_wrong_certificate=10" --loss "$demo_wrong_certificate=20" \
        --ready "$work/wire.ready" 2>"$work/wire.log" &
    demo_network_pids+=($!)
    if ! demo_wait_for 100 test -f "$work/wire.ready"; then
        demo_network_why="the delaying wire did not start: $(tail -1 "$work/wire.log")"
        return 1
    fi
    ip -n "$demo_client_ns" addr add 10.13.0.1/32 dev ve13c0
    ip -n "$demo_client_ns" link set ve13c0 up
    ip -n "$demo_client_ns" route add 10.13.0.0/16 dev ve13c0
    ip -n "$demo_server_ns" link set ve13s0 up
    local address
    for address in 10.13.0.2 "$demo_fast" "$demo_wrong_certificate" "$demo_shaped" \
        "$demo_silent" "$demo_closed" "$demo_slow" "$demo_upstream"; do
        ip -n "$demo_server_ns" addr add "$address/32" dev ve13s0
    done
    ip -n "$demo_server_ns" route add 10.13.0.1/32 dev ve13s0
    # The speed-test candidate's and the slow candidate's replies leave through shapers; the
    # others at full speed.
    demo_in_server tc qdisc add dev ve13s0 root handle 1: htb default 1
    demo_in_server tc class add dev ve13s0 parent 1: classid 1:1 htb rate 1gbit quantum 1514
    demo_in_server tc class add dev ve13s0 parent 1: classid 1:10 htb rate "${demo_shaped_mbit}mbit" \
        ceil "${demo_shaped_mbit}mbit" burst 16k quantum 1514
    demo_in_server tc filter add dev ve13s0 parent 1: protocol ip prio 1 u32 \
        match ip src "$demo_shaped/32" flowid 1:10
    demo_in_server tc class add dev ve13s0 parent 1: classid 1:20 htb rate "${demo_slow_mbit}mbit" \
        ceil "${demo_slow_mbit}mbit" burst 16k quantum 1514
    demo_in_server tc filter add dev ve13s0 parent 1: protocol ip prio 1 u32 \
        match ip src "$demo_slow/32" flowid 1:20

    mkdir -p "$work/tls"
    if ! demo_make_certificates "$work/tls"; then
        demo_network_why="openssl could not make the demo certificates"
        return 1
    fi
    : >"$work/candidates.log"
    demo_in_server "$demo_python" "$here/candidate_server.py" --log "$work/candidates.log" \
        --site "$demo_fast,$work/tls/good.pem,$work/tls/good.key" \
        --site "$demo_wrong_certificate,$work/tls/other.pem,$work/tls/other.key" \
        --site "$demo_shaped,$work/tls/good.pem,$work/tls/good.key" \
        --site "$demo_slow,$work/tls/good.pem,$work/tls/good.key" \
        >"$work/candidates.out" 2>&1 &
    demo_network_pids+=($!)
    demo_in_server dnsmasq --keep-in-foreground --no-resolv --no-hosts --no-poll \
        --listen-address="$demo_upstream" --bind-interfaces --port=53 --user=root \
        --pid-file= --host-record="$demo_upstream_name,$demo_upstream_answer" \
        --log-facility=- 2>"$work/upstream.log" &
    demo_network_pids+=($!)
    if ! demo_wait_for 100 grep -q serving "$work/candidates.out"; then
        demo_network_why="the candidate servers did not start: $(tail -1 "$work/candidates.out")"
        return 1
    fi
    if ! demo_wait_for 100 demo_in_client dig +short +time=1 +tries=1 "@$demo_upstream" \
        "$demo_upstream_name"; then
        demo_network_why="the upstream resolver did not answer: $(tail -1 "$work/upstream.log")"
        return 1
    fi
    return 0
}

# Starts the demo web endpoint (catalogue folder $1) on 127.0.0.1:$2 in the client namespace.
demo_serve_catalogue() {
    local here
    here=$(dirname "${BASH_SOURCE[0]}")
    demo_in_client "$demo_python" "$here/serve.py" --port "$2" --catalogue "$1" &
    demo_network_pids+=($!)
    demo_wait_for 100 demo_in_client bash -c "exec 3<>/dev/tcp/127.0.0.1/$2"
}

# Ends everything the demo network started and removes the namespaces. Safe to call twice.
demo_network_stop() {
    local pid
    for pid in "${demo_network_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${demo_network_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    demo_network_pids=()
    if ((demo_network_up)); then
        # Whatever else runs in the namespaces (the tool, its DNS server) was started for the demo.
        for pid in $(ip netns pids "$demo_client_ns" 2>/dev/null) \
            $(ip netns pids "$demo_server_ns" 2>/dev/null); do
            kill "$pid" 2>/dev/null || true
        done
        ip netns del "$demo_client_ns" 2>/dev/null || true
        ip netns del "$demo_server_ns" 2>/dev/null || true
        demo_network_up=0
    fi
    # Unlocked for every process that inherited the descriptor, then closed here.
    if [[ -n $demo_network_lock_fd ]]; then
        flock -u "$demo_network_lock_fd" 2>/dev/null || true
        exec {demo_network_lock_fd}>&-
        demo_network_lock_fd=''
    fi
}

# Writes the demo catalogue folder $1: the sample catalogue with the demo group (demo_catalogue.py),
# checked with the catalogue tool $2 when it is given. The demo group's entry 602 is malformed
# on purpose; any other problem fails.
demo_prepare_catalogue() {
    local here problems status=0
    here=$(dirname "${BASH_SOURCE[0]}")
    rm -rf "$1"
    cp -r "$here/../../data/catalogue" "$1"
    "$demo_python" "$here/demo_catalogue.py" "$here/../../data/catalogue/console_rules.ini" \
        "$1/console_rules.ini"
    if [[ -n ${2:-} ]]; then
        problems=$("$2" check "$1/console_rules.ini") || status=$?
        ((status <= 1)) || return 1
        problems=$(grep -v -e '^ok: ' -e '^\[Velkor demo\] 602: ' <<<"$problems" || true)
        [[ -z $problems ]] || { echo "$problems" >&2; return 1; }
    fi
}

# Starts Xvfb on a free display, exports DISPLAY and adds its process to the ones stopped with
# the network. It never resets: an X server resets itself when its last client disconnects and
# refuses connections meanwhile, and the walks close one window before they start the next.
demo_start_xvfb() {
    local display_file
    display_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$display_file" 2>/dev/null &
    demo_network_pids+=($!)
    demo_wait_for 100 test -s "$display_file" || { rm -f "$display_file"; return 1; }
    export DISPLAY=:$(tr -d '\n' <"$display_file")
    rm -f "$display_file"
}
