# The machine of the DNS service tests and measurements as an ordinary user, sourced inside
# their own PID and network namespace by a root shell that has set $driver and $server: a user
# made for the run (and another, a decoy's), a run directory that user owns with the server
# copy given cap_net_bind_service, a second local address, an upstream resolver, and helpers
# to speak to the supervisor (dns_service_driver) running as that user.

# -- the machine of this run: loopback, a second local address, an upstream resolver ---------
ip link set lo up
ip link add vdu0 type veth peer name vdu1
ip addr add 192.0.2.1/24 dev vdu0
ip link set vdu0 up
ip link set vdu1 up
second=192.0.2.1

work=$(mktemp -d /tmp/velkor-as-user.XXXXXX)
chmod 755 "$work"
user=vdu$$r$RANDOM
decoy_user=vdd$$r$RANDOM
children=()
cleanup() {
    local pid
    for pid in "${children[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
    pkill -9 -u "$user" 2>/dev/null || true
    pkill -9 -u "$decoy_user" 2>/dev/null || true
    remove_user "$user"
    remove_user "$decoy_user"
    rm -rf "$work"
}
trap cleanup EXIT
# Another program may hold the user database's lock for a moment: try again.
make_user() {
    local try
    for try in {1..50}; do
        useradd --system --no-create-home --shell /usr/sbin/nologin "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    useradd --system --no-create-home --shell /usr/sbin/nologin "$1"
}
remove_user() {
    local try
    for try in {1..50}; do
        id "$1" >/dev/null 2>&1 || return 0
        userdel "$1" 2>/dev/null && return 0
        sleep 0.1
    done
}
make_user "$user"
make_user "$decoy_user"

as_user() { setpriv --reuid="$user" --regid="$user" --clear-groups "$@"; }

dnsmasq_on() {  # ADDRESS PORT [options...]: a resolver as root in the background
    local address=$1 port=$2
    shift 2
    dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts --pid-file= \
        --user=root --bind-interfaces --listen-address="$address" --port="$port" "$@" &
    children+=($!)
    wait_for 5 dig +short +time=1 +tries=1 -p "$port" @"$address" probe.invalid
}
now_us() { echo "${EPOCHREALTIME/./}"; }
wait_for() {  # SECONDS COMMAND...: until the command succeeds, asked every 10 ms
    local deadline=$(($(now_us) + $1 * 1000000))
    shift
    until "$@" >/dev/null 2>&1; do
        (($(now_us) < deadline)) || return 1
        sleep 0.01
    done
}
dnsmasq_on 127.0.0.3 5300 --address=/elsewhere.example.test/198.51.100.7

# The run directory the user owns, with the server copy given the capability (after chown:
# a change of owner clears file capabilities).
make_run() {  # DIR [capability]
    mkdir -p "$1"
    cp "$server" "$1/Velkor_Consoles_DNS.coredns"
    printf '192.0.2.55 game.example.test\r\n' >"$1/Velkor_Consoles_DNS.hosts"
    chown -R "$user:$user" "$1"
    [[ ${2:-} != capability ]] || setcap cap_net_bind_service+ep "$1/Velkor_Consoles_DNS.coredns"
}
run=$work/run
make_run "$run" capability

# Processes whose command line names the server program, zombies left out.
server_pids() {
    local dir pid state
    for dir in /proc/[0-9]*; do
        pid=${dir#/proc/}
        [[ $(tr '\0' '\n' <"$dir/cmdline" 2>/dev/null | head -1) == */Velkor_Consoles_DNS.coredns ]] || continue
        state=$(sed -E 's/.*\) (.).*/\1/' "$dir/stat" 2>/dev/null) || continue
        [[ $state == Z || $state == X || -z $state ]] || echo "$pid"
    done
}
no_server() { [[ -z $(server_pids | grep -vx "${decoy_pid:-0}") ]]; }

# -- the supervisor as the user, spoken to through a pipe -------------------------------------
driver_pid=0
reply=''
driver_user=user  # "user" or "root": who runs the supervisor
start_driver() {  # RUN_DIR LANGUAGE LISTEN_ITEM...
    local dir=$1 language=$2 runner=(setpriv --reuid="$user" --regid="$user" --clear-groups)
    shift 2
    [[ $driver_user == user ]] || runner=()
    coproc DRIVER { exec "${runner[@]}" "$driver" "$dir" "$language" 127.0.0.3:5300 "$@" 2>>"$work/driver.err"; }
    driver_pid=$DRIVER_PID
    # Copies of the pipes: bash closes its own as soon as the driver has ended, maybe before
    # its last reply has been read.
    exec {driver_out}<&"${DRIVER[0]}" {driver_in}>&"${DRIVER[1]}"
}
say() {  # COMMAND: sends it, reads the reply up to "done" into $reply
    local line
    reply=''
    echo "$1" >&"$driver_in"
    while IFS= read -r -t 30 line <&"$driver_out"; do
        [[ $line == done ]] && return 0
        reply+="$line"$'\n'
    done
    fail "no answer from the supervisor to \"$1\" (stderr: $(tail -5 "$work/driver.err"))"
}
stop_driver() {
    if ((driver_pid)) && kill -0 "$driver_pid" 2>/dev/null; then
        kill -9 "$driver_pid" 2>/dev/null || true
    fi
    if ((driver_pid)); then
        wait "$driver_pid" 2>/dev/null || true
        exec {driver_out}<&- {driver_in}>&-
    fi
    driver_pid=0
}
running_pid() { sed -nE 's/^state Stop ([0-9]+)$/\1/p' <<<"$reply"; }

failures=0
current=''
fail() {
    echo "FAIL $current: $*" >&2
    echo "  reply: $reply" >&2
    failures=$((failures + 1))
    stop_driver
    # Whatever this case left is ended, so the next starts clean.
    local pid
    for pid in $(server_pids); do [[ $pid == "${decoy_pid:-0}" ]] || kill -9 "$pid" 2>/dev/null || true; done
    return 1
}
case_() { current=$1; echo "case: $1"; }
passed() { echo "  ok"; }
dig_answer() { dig +short +time=2 +tries=1 @"$1" "$2" A 2>/dev/null | head -1; }
# Whether process $1 has ended (gone, or a zombie), with shell builtins only: cheap enough to
# ask every millisecond.
pid_gone() {
    local stat
    { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 0
    stat=${stat##*) }
    [[ ${stat:0:1} == Z || ${stat:0:1} == X ]]
}
# A pipe nobody writes to: reading it with a time-out pauses without starting a process.
exec {pause_fd}<> <(:)
# Milliseconds from $2 (a now_us) until process $1 has ended, looked at every 0.2 ms with
# builtins only; fails after 1 s.
ms_until_gone() {
    local deadline=$(($2 + 1000000))
    until pid_gone "$1"; do
        ((${EPOCHREALTIME/./} < deadline)) || return 1
        read -r -t 0.0002 -u "$pause_fd" || true
    done
    ms_since "$2"
}
ms_since() {
    local us=$((${EPOCHREALTIME/./} - $1))
    printf '%d.%d\n' $((us / 1000)) $((us % 1000 / 100))
}
# Waits up to $1 seconds until no server process remains.
ms_until_no_server() { wait_for "$1" no_server; }

# A decoy: another user's process under the server's name, which must never be touched.
mkdir "$work/decoy"
cp /bin/sleep "$work/decoy/Velkor_Consoles_DNS.coredns"
setpriv --reuid="$decoy_user" --regid="$decoy_user" --clear-groups \
    "$work/decoy/Velkor_Consoles_DNS.coredns" 600 &
decoy_pid=$!
children+=("$decoy_pid")

