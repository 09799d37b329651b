# Sourced by the real-window scripts after they set $stage: checks the X tools, copies the staged
# tool directory into $work (removed at exit) as a user's copy of it, holds the catalogue of one
# lens that the scripts start from, and runs the script's X session ($work/session.sh), which can
# source $work/session_common.sh.
for tool in xvfb-run xdotool openbox wmctrl python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program, its template and the tool links.
cp -P "$stage/Lentara" "$stage/Lentara_empty.csv" "$stage/exiftool" "$stage/dcraw" "$work/"
cp "$(dirname "${BASH_SOURCE[0]}")/send_close.py" "$work/"
catalogue=$'Lens,Fnumber,MaxAperture,Focal,Focal35,Serial\nProva 50mm,2,1.8,50,75,X1'

cat > "$work/session_common.sh" <<'COMMON'
# Clicks the centre of "Esci" (left 1053, top 480, 107 x 51) in the main window's client area.
click_esci() { xdotool mousemove --window "$1" 1106 505 click 1; }
# Waits up to 60 s for the closing message of an update run or an undo of the program $app,
# answered "Yes" in the confirmation given, and gives it the focus: the run's progress dialog,
# shown from "Yes", stays up under the message, so the message is the newest of three windows.
await_report() {
    local windows
    for _ in $(seq 1 600); do
        windows=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | grep -vx -- "${1:-none}")
        if [ "$(wc -l <<<"$windows")" -ge 3 ]; then
            xdotool windowfocus --sync "$(tail -n 1 <<<"$windows")" 2>/dev/null || true
            return 0
        fi
        sleep 0.1
    done
    echo "FAIL: no closing message" >&2
    return 1
}
# Ends a session: "Esci" clicked in the main window given; the program's own end is the status.
end_by_esci() {
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    click_esci "$1"
    wait "$pid"
    exit $?
}
COMMON

# Runs $work/session.sh with the arguments given in a new X server, shows the program's output,
# and fails unless the session ended with status 0.
run_session() {
    chmod +x "$work/session.sh"
    local status=0
    xvfb-run -a -s "-screen 0 1920x1200x24" "$work/session.sh" "$@" || status=$?
    cat "$work/program.log" >&2 || true
    [ "$status" -eq 0 ] || { echo "FAIL: exit status $status" >&2; exit 1; }
}
