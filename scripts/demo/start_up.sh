# Times the tool's start-up to a ready window under an X server, as a person sees it. Sourced
# by scripts/run and bench/package/run.
#
#   source scripts/demo/start_up.sh
#   demo_time_start_up ANNOUNCEMENT_PNG MAIN_PNG COMMAND...
#
# Starts COMMAND (which must exec the tool, so that its process is the tool), answers the
# announcement with Return and waits for the main window. Sets demo_tool_pid (the tool keeps
# running; the caller ends it) and demo_start_up_ms: from the start to the announcement box plus
# from the answer to the main window, the time the box waits for its reader left out. Saves the
# two pictures when their names are not empty. Returns 1 when a window did not come (the screen
# is then start-up-failure.png in the folder of MAIN_PNG, else of ANNOUNCEMENT_PNG, else /tmp).

demo_now_ms() { date +%s%3N; }

# Waits for a visible window of process $1 whose title matches the extended regular expression
# $2; prints its id. (xdotool's own name search also reports windows whose title does not
# match, so each title is read back.)
demo_wait_window() {
    local id
    for _ in $(seq 400); do
        for id in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
            if [[ $(xdotool getwindowname "$id" 2>/dev/null) =~ $2 ]]; then
                echo "$id"
                return 0
            fi
        done
        sleep 0.05
    done
    return 1
}

demo_time_start_up() {
    local announcement_png=$1 main_png=$2 started box box_shown answered ready failure X Y WIDTH HEIGHT
    shift 2
    failure=$(dirname "${main_png:-${announcement_png:-/tmp/x}}")/start-up-failure.png
    started=$(demo_now_ms)
    "$@" &
    demo_tool_pid=$!
    # The start-up window shows first, while the catalogue loads; then the announcement.
    if ! box=$(demo_wait_window "$demo_tool_pid" '^(Announcement|公告信息)$'); then
        import -window root "$failure" 2>/dev/null || true
        echo "no announcement; the screen is in $failure" >&2
        return 1
    fi
    box_shown=$(demo_now_ms)
    if [[ -n $announcement_png ]]; then
        sleep 0.3  # let the box paint before the picture is taken
        import -window root "$announcement_png"
    fi
    eval "$(xdotool getwindowgeometry --shell "$box")"
    # The box's only button is its default one: Return answers it.
    xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1 key --clearmodifiers Return
    answered=$(demo_now_ms)
    if ! demo_wait_window "$demo_tool_pid" '^Velkor Vururure DNS - ' >/dev/null; then
        import -window root "$failure" 2>/dev/null || true
        echo "no main window; the screen is in $failure" >&2
        return 1
    fi
    ready=$(demo_now_ms)
    if [[ -n $main_png ]]; then
        sleep 0.5  # the banner and lists paint
        import -window root "$main_png"
    fi
    demo_start_up_ms=$(((box_shown - started) + (ready - answered)))
}
