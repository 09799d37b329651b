#!/usr/bin/env bash
# Drives the staged program in a real X server (Xvfb) as a user would: choose a folder, tick two
# photos, start the update with the lens selected at start, confirm, close. Then reads the photos
# back with the real exiftool and checks the catalogue file.
#   real_window_e2e.sh STAGE_DIR SAMPLE_JPEG
set -euo pipefail

stage=$1
sample=$2
for tool in xvfb-run xdotool; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -P "$stage/Lentara" "$stage/Lentara_empty.csv" "$stage/exiftool" "$stage/dcraw" "$work/"
catalogue=$'Lens,Fnumber,MaxAperture,Focal,Focal35,Serial\nProva 50mm,2,1.8,50,75,X1'
printf '%s\n' "$catalogue" > "$work/Lentara.csv"
mkdir "$work/foto"
cp "$sample" "$work/foto/a.jpg"
cp "$sample" "$work/foto/b.jpg"
cp "$sample" "$work/foto/c.jpg"

cat > "$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -uo pipefail
work=$1
export QT_QPA_PLATFORM=xcb
# Capture files of this run's own, never those of another test or user.
mkdir -p "$work/tmp" && export TEMP="$work/tmp"
timeout 120 "$work/Lentara" > "$work/program.log" 2>&1 &
pid=$!

fail() { echo "$1" >&2; kill "$pid" 2>/dev/null; exit 2; }
# Waits (bounded) for a visible window whose title matches, and gives it the focus.
focus_window() {
    local id
    id=$(timeout 30 xdotool search --sync --onlyvisible --name "$1" | tail -n 1)
    [ -n "$id" ] || fail "no window \"$1\""
    xdotool windowfocus --sync "$id" 2>/dev/null || true
    echo "$id"
}
# A window that must go away before the next step (a dialog closing, a tool run ending).
wait_gone() {
    for _ in $(seq 1 300); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "window \"$1\" stayed open"
}
# Lets the program finish what the last input started (a preview's tool runs drop input).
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

# The photo list (left 352, top 24): select the first photo, tick it with the space bar, then the
# second one below it.
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool mousemove --window "$main" 440 33 click 1
settle
xdotool key space
settle 0.5
xdotool key Down
settle
xdotool key space
settle

# "Aggiorna Metadati" (left 584, top 480, 241 x 54), then "Yes" and the closing message.
xdotool mousemove --window "$main" 704 507 click 1
focus_window "ATTENZIONE" >/dev/null
xdotool key Return
wait_gone "ATTENZIONE"
# The run has ended once the second photo carries the lens; the message box that follows takes
# the focus, and Return dismisses it.
for _ in $(seq 1 600); do
    [ "$("$work/exiftool" -s3 -LensModel "$work/foto/b.jpg" 2>/dev/null)" = "Prova 50mm" ] && break
    sleep 0.1
done
settle
xdotool key Return
settle

# "Esci" (left 1053, top 480, 107 x 51).
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool mousemove --window "$main" 1106 505 click 1
wait "$pid"
exit $?
SESSION
chmod +x "$work/session.sh"

set +e
xvfb-run -a -s "-screen 0 1920x1200x24" "$work/session.sh" "$work"
status=$?
set -e
cat "$work/program.log" >&2 || true
[ "$status" -eq 0 ] || { echo "FAIL: exit status $status" >&2; exit 1; }

lens_of() { "$stage/exiftool" -s3 -LensModel "$work/foto/$1"; }
for photo in a.jpg b.jpg; do
    [ "$(lens_of "$photo")" = "Prova 50mm" ] || { echo "FAIL: $photo has no lens written" >&2; exit 1; }
done
# Selecting the photos wrote the readout into this run's own temporary folder.
[ -s "$work/tmp/thumbLentara.mdat" ] || { echo "FAIL: no readout in $work/tmp" >&2; exit 1; }
[ -z "$(lens_of c.jpg)" ] || { echo "FAIL: the unticked c.jpg was written" >&2; exit 1; }
[ "$(cat "$work/Lentara.csv")" = "$catalogue" ] || { echo "FAIL: Lentara.csv changed" >&2; exit 1; }
echo "update run through the real window: a.jpg and b.jpg written, c.jpg untouched, status 0"
