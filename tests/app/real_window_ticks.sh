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
mkdir "$work/foto" "$work/tmp"
for i in $(seq -w 0 49); do cp "$sample" "$work/foto/p$i.jpg"; done
cp "$sample" "$work/foto/q0.jpg"
cp "$sample" "$work/foto/q1.jpg"

cat > "$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -uo pipefail
work=$1
source "$work/session_common.sh"
# Capture files of this run's own: the readout names the photo selected last.
export QT_QPA_PLATFORM=xcb TEMP=$work/tmp/
timeout 150 "$work/Lentara" > "$work/program.log" 2>&1 &
pid=$!

fail() { echo "FAIL: $1" >&2; kill "$pid" 2>/dev/null; exit 2; }
# Polls a condition for up to 60 s.
wait_for() {
    local what=$1; shift
    for _ in $(seq 1 600); do "$@" && return 0; sleep 0.1; done
    fail "$what"
}
focus_window() {
    local id
    id=$(timeout 30 xdotool search --sync --onlyvisible --name "$1" | tail -n 1)
    [ -n "$id" ] || fail "no window \"$1\""
    xdotool windowfocus --sync "$id" 2>/dev/null || true
    echo "$id"
}
visible_windows() { xdotool search --onlyvisible --pid "$app" 2>/dev/null | wc -l; }
newest_window() { xdotool search --onlyvisible --pid "$app" 2>/dev/null | tail -n 1; }
# A window of the program above the main window, other than those given (on their way out).
new_dialog() {
    [ "$(visible_windows)" -ge 2 ] || return 1
    local newest id
    newest=$(newest_window)
    for id in "$@"; do [ "$newest" != "$id" ] || return 1; done
}
no_dialog() { [ "$(visible_windows)" -le 1 ]; }
readout_of() { grep -qF "/$1" "$work/tmp/thumbLentara.mdat" 2>/dev/null; }
has_lens() { [ "$("$work/exiftool" -s3 -LensModel "$work/foto/$1" 2>/dev/null)" = "Prova 50mm" ]; }
# Keys held while a tool runs take effect in their order afterwards: a key that moves to another
# photo is followed by a wait for that photo's readout, so each step starts from the state it needs.
key_to_photo() {
    xdotool key "$1"
    wait_for "$1 did not select $2" readout_of "$2"
}

main=$(focus_window "Lentara MAC OS")
app=$(xdotool getwindowpid "$main")  # the program's windows carry its process id
# "Seleziona Cartella" (left 352, top 483, 192 x 51).
xdotool mousemove --window "$main" 448 508 click 1
focus_window "Select Directory" >/dev/null
xdotool key ctrl+a
xdotool type --delay 20 "$work/foto"
# Return may first go to the name completer that typing opened; the chooser is gone once one
# reaches the chooser itself.
for _ in $(seq 1 10); do
    xdotool key Return
    for _ in $(seq 1 20); do no_dialog && break 2; sleep 0.1; done
done
wait_for "the folder chooser stayed open" no_dialog

# The photo list (left 352, top 24): select the first photo by its name, go to the last photo and
# up two, to p49, and tick it with the space bar.
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool mousemove --window "$main" 480 33 click 1
wait_for "no readout of p00.jpg" readout_of p00.jpg
key_to_photo End q1.jpg
key_to_photo Up q0.jpg
key_to_photo Up p49.jpg
xdotool key space
# Back to the first photo, then Shift+click on its tick box (the box's centre is 12 units into
# the list): p00 to p49 are ticked.
key_to_photo Home p00.jpg
xdotool mousemove --window "$main" 364 33 keydown shift click 1 keyup shift
# The Menu key opens the list's context menu with no entry chosen; Up goes round to its last entry,
# "Inverti selezione", and Return takes it: q0 and q1 are ticked, the 50 others no longer.
xdotool key Menu
wait_for "the context menu did not open" new_dialog
xdotool key Up Return
wait_for "the context menu stayed open" no_dialog

# "Aggiorna Metadati" (left 584, top 480, 241 x 54), then "Yes" and the closing message.
xdotool mousemove --window "$main" 704 507 click 1
confirmation=$(focus_window "ATTENZIONE")
xdotool key Return
wait_for "q1.jpg got no lens" has_lens q1.jpg
await_report "$confirmation" || fail "no closing message"
xdotool key Return
wait_for "the report stayed open" no_dialog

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
