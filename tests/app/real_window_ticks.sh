#!/usr/bin/env bash
# Drives the staged program in a real X server (Xvfb): in a folder of 52 photos, ticks the 50th
# photo with the space bar, then the first 50 with one Shift+click on the first photo's tick box,
# then inverts the ticks from the list's context menu opened with the Menu key, runs the update
# with the lens selected at start and closes. Then reads the photos back with the real exiftool:
# the last two got the lens, the 50 before them did not (any step that failed shows there).
#   real_window_ticks.sh STAGE_DIR SAMPLE_JPEG
set -euo pipefail

stage=$1
sample=$2
source "$(dirname "${BASH_SOURCE[0]}")/real_window_common.sh"
printf '%s\n' "$catalogue" > "$work/Lentara.csv"
mkdir "$work/foto"
for i in $(seq -w 0 49); do cp "$sample" "$work/foto/p$i.jpg"; done
cp "$sample" "$work/foto/q0.jpg"
cp "$sample" "$work/foto/q1.jpg"

cat > "$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -uo pipefail
work=$1
source "$work/session_common.sh"
export QT_QPA_PLATFORM=xcb
timeout 150 "$work/Lentara" > "$work/program.log" 2>&1 &
pid=$!

fail() { echo "$1" >&2; kill "$pid" 2>/dev/null; exit 2; }
focus_window() {
    local id
    id=$(timeout 30 xdotool search --sync --onlyvisible --name "$1" | tail -n 1)
    [ -n "$id" ] || fail "no window \"$1\""
    xdotool windowfocus --sync "$id" 2>/dev/null || true
    echo "$id"
}
wait_gone() {
    for _ in $(seq 1 300); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "window \"$1\" stayed open"
}
# Lets the program finish what the last input started (a selected photo's preview runs tools).
settle() { sleep "${1:-1.5}"; }

main=$(focus_window "Lentara MAC OS")
# "Seleziona Cartella" (left 352, top 483, 192 x 51).
xdotool mousemove --window "$main" 448 508 click 1
focus_window "Select Directory" >/dev/null
settle 1
xdotool key ctrl+a
xdotool type --delay 20 "$work/foto"
xdotool key Return
wait_gone "Select Directory"
settle

# The photo list (left 352, top 24): select the first photo by its name, go to the last photo and
# up two, to p49, and tick it with the space bar.
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool mousemove --window "$main" 480 33 click 1
settle
xdotool key End
settle
xdotool key Up
settle
xdotool key Up
settle
xdotool key space
settle 0.5
# Back to the first photo, then Shift+click on its tick box (the box's centre is 12 units into
# the list): p00 to p49 are ticked.
xdotool key Home
settle
xdotool mousemove --window "$main" 364 33 keydown shift click 1 keyup shift
settle
# The Menu key opens the list's context menu with no entry chosen; Up goes round to its last entry,
# "Inverti selezione", and Return takes it: q0 and q1 are ticked, the 50 others no longer.
xdotool key Menu
settle 0.5
xdotool key Up
settle 0.5
xdotool key Return
settle 0.5

# "Aggiorna Metadati" (left 584, top 480, 241 x 54), then "Yes" and the closing message.
xdotool mousemove --window "$main" 704 507 click 1
focus_window "ATTENZIONE" >/dev/null
xdotool key Return
wait_gone "ATTENZIONE"
for _ in $(seq 1 900); do
    [ "$("$work/exiftool" -s3 -LensModel "$work/foto/q1.jpg" 2>/dev/null)" = "Prova 50mm" ] && break
    sleep 0.1
done
# A key typed while the run goes on would wait for it: the report is closed once the run is over.
app=$(xdotool getwindowpid "$main")
while update_running "$app"; do sleep 0.05; done
settle
xdotool key Return
settle

end_by_esci "$main"
SESSION
run_session "$work"

# Every photo's lens in one exiftool call: "name,lens" lines.
lenses=$("$stage/exiftool" -q -m -csv -FileName -LensModel "$work/foto" | tail -n +2 | cut -d, -f2- | sort)
written=$(grep -c ',Prova 50mm$' <<<"$lenses" || true)
[ "$written" -eq 2 ] || { echo "FAIL: $written photos got the lens, expected 2:" >&2; echo "$lenses" >&2; exit 1; }
for photo in q0.jpg q1.jpg; do
    grep -qx "$photo,Prova 50mm" <<<"$lenses" || { echo "FAIL: $photo has no lens" >&2; exit 1; }
done
echo "50 photos ticked with one Shift+click, the ticks inverted from the menu opened with the Menu key: q0, q1 written, the 50 others untouched"
