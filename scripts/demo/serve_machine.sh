# The machine of the installed user service (the DNS service without the window) as its test
# and benchmark use it, sourced after scripts/demo/network.sh by a root shell that runs in a PID
# and network namespace of its own. No user manager runs on this machine, so the shell plays
# its part: the user's environment, the readiness socket, the stop signal, the restarts.
#
#   serve_machine_start WORK_DIR         loopback, the demo upstream resolver on a device of its own,
#                                        the demo catalogue on 127.0.0.1:18470 (WORK_DIR/catalogue,
#                                        which the caller may change), a new user ($serve_user)
#                                        with a runtime folder and the window's choices in
#                                        $serve_files (127.0.0.1, the demo upstream, the demo rule)
#   serve_start                          the unit's ExecStart line as that user ($serve_pid)
#   serve_wait_serving                   until READY=1 and the first answer ($serve_ready_ms,
#                                        $serve_first_ms from the start)
#   serve_wait_end SECONDS               until the service has ended ($serve_status)
#   serve_server_pids / serve_no_server  the DNS server processes (zombies left out)
#   serve_answer NAME                    what 127.0.0.1 answers for NAME
#   serve_machine_stop                   everything it started, the user and its folders

serve_unit=/usr/lib/systemd/user/velkor-consoles-dns.service
serve_children=()
serve_user=''
serve_runtime=''
serve_pid=0
serve_err=''

serve_now_ms() { date +%s%3N; }

serve_machine_start() {
    local work=$1 here uid
    here=$(dirname "${BASH_SOURCE[0]}")
    serve_work=$work
    ip link set lo up
    # (A veth pair: this kernel has no dummy devices.)
    ip link add vsu0 type veth peer name vsu1
    ip addr add "$demo_upstream/32" dev vsu0
    ip link set vsu0 up
    ip link set vsu1 up
    dnsmasq --keep-in-foreground --no-resolv --no-hosts --no-poll --listen-address="$demo_upstream" \
        --bind-interfaces --port=53 --user=root --pid-file= \
        --host-record="$demo_upstream_name,$demo_upstream_answer" 2>"$work/upstream.log" &
    serve_children+=($!)
    demo_prepare_catalogue "$work/catalogue"
    "$demo_python" "$here/serve.py" --port 18470 --catalogue "$work/catalogue" >/dev/null 2>&1 &
    serve_children+=($!)
    demo_wait_for 100 bash -c "exec 3<>/dev/tcp/127.0.0.1/18470" || return 1
    demo_wait_for 100 dig +short +time=1 +tries=1 "@$demo_upstream" "$demo_upstream_name" || return 1

    serve_user=vsrv$$r$RANDOM
    useradd -m -s /bin/bash "$serve_user"
    uid=$(id -u "$serve_user")
    serve_home=$(getent passwd "$serve_user" | cut -d: -f6)
    serve_runtime=/run/user/$uid
    install -d -o "$serve_user" -g "$serve_user" -m 700 "$serve_runtime"
    serve_files=$serve_home/.config/velkor-consoles-dns
    install -d -o "$serve_user" -g "$serve_user" -m 700 "$serve_home/.config" "$serve_files"
    printf '[Velkor]\r\nListen_IP=2\r\nListen_IP_Address=127.0.0.1\r\nUpStream_DNS=1\r\n' \
        >"$serve_files/Velkor_Consoles_DNS.ini"
    printf '%s \t%s \t#Demo downloads\r\n' "$demo_fast" "${demo_domains[0]}" \
        >"$serve_files/Velkor_Consoles_DNS.hosts"
    chown "$serve_user:$serve_user" "$serve_files"/*

    # The manager's readiness socket: each message with the time it came, in ms.
    serve_notify=$work/notify
    "$demo_python" -c "
import os, socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
os.chmod(sys.argv[1], 0o777)
while True:
    message = s.recv(4096).decode(errors='replace')
    with open(sys.argv[2], 'a') as out:
        out.write('%d %s\n' % (time.time() * 1000, message.replace('\n', ' ')))
" "$serve_notify" "$work/notes" &
    serve_children+=($!)
    demo_wait_for 100 test -S "$serve_notify" || return 1
    read -r -a serve_exec <<<"$(sed -n 's/^ExecStart=//p' "$serve_unit")"
}

# Runs the unit's ExecStart line as the user, in the environment a user manager gives.
serve_start() {
    serve_err=$serve_work/service.$(serve_now_ms).err
    : >"$serve_work/notes"
    serve_started_ms=$(serve_now_ms)
    setpriv --reuid="$serve_user" --regid="$serve_user" --init-groups \
        env -i HOME="$serve_home" USER="$serve_user" LOGNAME="$serve_user" \
        PATH=/usr/local/bin:/usr/bin:/bin XDG_RUNTIME_DIR="$serve_runtime" LANG=C.UTF-8 \
        NOTIFY_SOCKET="$serve_notify" "${serve_exec[@]}" 2>"$serve_err" &
    serve_pid=$!
    serve_children+=("$serve_pid")
}

serve_answer() { dig +short +time=1 +tries=1 @127.0.0.1 "$1" A 2>/dev/null | head -1; }

# Until the service has said READY=1 and answers for the demo rule (30 s at most).
serve_wait_serving() {
    demo_wait_for 300 grep -q 'READY=1' "$serve_work/notes" || return 1
    serve_ready_ms=$(($(awk '/READY=1/ { print $1; exit }' "$serve_work/notes") - serve_started_ms))
    until [[ $(serve_answer "${demo_domains[0]}") == "$demo_fast" ]]; do
        (($(serve_now_ms) - serve_started_ms < 30000)) || return 1
        sleep 0.01
    done
    serve_first_ms=$(($(serve_now_ms) - serve_started_ms))
}

serve_server_pids() {
    local dir
    for dir in /proc/[0-9]*; do
        [[ $(tr '\0' '\n' <"$dir/cmdline" 2>/dev/null | head -1) == */Velkor_Consoles_DNS.coredns ]] || continue
        [[ $(sed -E 's/.*\) (.).*/\1/' "$dir/stat" 2>/dev/null) == [ZX] ]] || echo "${dir#/proc/}"
    done
}
serve_no_server() { [[ -z $(serve_server_pids) ]]; }

# Waits up to $1 seconds for the service to end and sets serve_status to its exit status;
# fails when it runs on. (Not in a subshell: only this shell may wait for its child.)
serve_wait_end() {
    local deadline=$(($(serve_now_ms) + $1 * 1000))
    serve_status=''
    while [[ -r /proc/$serve_pid/stat && $(sed -E 's/.*\) (.).*/\1/' "/proc/$serve_pid/stat" 2>/dev/null) != Z ]]; do
        (($(serve_now_ms) < deadline)) || return 1
        sleep 0.01
    done
    serve_status=0
    wait "$serve_pid" || serve_status=$?
}

serve_machine_stop() {
    local pid
    for pid in "${serve_children[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
    for pid in "${serve_children[@]}"; do wait "$pid" 2>/dev/null || true; done
    serve_children=()
    if [[ -n $serve_user ]]; then
        pkill -9 -u "$serve_user" 2>/dev/null || true
        for _ in {1..50}; do
            id "$serve_user" >/dev/null 2>&1 || break
            userdel -r "$serve_user" 2>/dev/null || sleep 0.1
        done
        serve_user=''
    fi
    [[ -z $serve_runtime ]] || rm -rf "$serve_runtime"
    serve_runtime=''
}
