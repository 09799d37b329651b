#!/usr/bin/env bash
# Starts the staged program in a real X server (Xvfb), waits for its window, closes it as a user
# would, and checks that it ended with status 0 after writing its catalogue.
#   real_window.sh STAGE_DIR esci|quit
set -euo pipefail

stage=$1
way=$2
source "$(dirname "${BASH_SOURCE[0]}")/real_window_common.sh"
printf '%s\n' "$catalogue" > "$work/Lentara_empty.csv"

cat > "$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -uo pipefail
work=$1
source "$work/session_common.sh"
way=$2
unset QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb
# The program's own end is awaited; timeout bounds it should the close not arrive.
timeout 60 "$work/Lentara" > "$work/program.log" 2>&1 &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name "Lentara" | head -n 1)
if [ -z "$window" ]; then
    echo "the window did not appear" >&2
    kill "$pid" 2>/dev/null
    exit 2
fi
case "$way" in
    esci)
        click_esci "$window"
        ;;
    quit)
        xdotool windowfocus --sync "$window"
        xdotool key ctrl+q
        ;;
esac
wait "$pid"
status=$?
[ "$status" -eq 124 ] && echo "the program did not end" >&2
exit "$status"
SESSION
run_session "$work" "$way"
expected=$'Lens,Fnumber,MaxAperture,Focal,Focal35,Serial\nProva 50mm,2,1.8,50,75,X1'
if [ ! -f "$work/Lentara.csv" ] || [ "$(cat "$work/Lentara.csv")" != "$expected" ]; then
    echo "FAIL: Lentara.csv was not written as expected" >&2
    exit 1
fi
echo "real window closed by $way: status 0, catalogue written"
