# Sourced by the real-window scripts after they set $stage: checks the X tools, copies the staged
# tool directory into $work (removed at exit) as a user's copy of it, holds the catalogue of one
# lens that the scripts start from, and runs the script's X session ($work/session.sh), which can
# source $work/session_common.sh.
for tool in xvfb-run xdotool; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program, its template and the tool links.
cp -P "$stage/Lentara" "$stage/Lentara_empty.csv" "$stage/exiftool" "$stage/dcraw" "$work/"
catalogue=$'Lens,Fnumber,MaxAperture,Focal,Focal35,Serial\nProva 50mm,2,1.8,50,75,X1'

cat > "$work/session_common.sh" <<'COMMON'
# Clicks the centre of "Esci" (left 1053, top 480, 107 x 51) in the main window's client area.
click_esci() { xdotool mousemove --window "$1" 1106 505 click 1; }
# Whether the program with this process id still has an exiftool of an update run or an undo
# going: one writing, or the one that reads the photos back after them; the readout's resident
# exiftool aside.
update_running() { pgrep -a -P "$1" | grep -v -e "-stay_open" | grep -q exiftool; }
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
