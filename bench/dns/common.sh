# What the DNS benchmark scripts share (sourced by run, hostile and count): ending what they
# started, free ports, waiting for a server to answer, resident memory.
# The sourcing script sets `work` (its temporary folder) and `pids` (what it started).

# Ends every process in `pids` and removes `work`; the scripts run it on exit.
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}

# A port free for UDP and TCP on address $1.
free_port() {
    python3 - "$1" <<'PY'
import socket, sys
for _ in range(200):
    u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    u.bind((sys.argv[1], 0))
    port = u.getsockname()[1]
    t = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        t.bind((sys.argv[1], port))
        print(port)
        break
    except OSError:
        pass
    finally:
        t.close()
        u.close()
PY
}

# Waits until a server answers a query for $3 on $1:$2, asking at most $4 times (100), each
# with a time-out of $5 s (1), $6 s apart (0.1); ends the script when none answers.
wait_answering() {
    local tries=${4:-100} timeout=${5:-1} pause=${6:-0.1}
    for _ in $(seq "$tries"); do
        if dig +time="$timeout" +tries=1 @"$1" -p "$2" "$3" >/dev/null 2>&1; then return 0; fi
        sleep "$pause"
    done
    echo "bench/dns: nothing answers on $1:$2"
    exit 1
}

# Resident memory of process $1 in kB.
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
