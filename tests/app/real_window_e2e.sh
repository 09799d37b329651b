#!/usr/bin/env bash
# Drives the staged program in a real X server (Xvfb) as a user would, waiting only for what the
# window shows (a dialog up, a file written), never for a fixed time:
#   update  choose a folder of 11 photos, tick the first 10 with space and Down typed every
#           150 ms (keys that arrive while the readout tools run), update with the lens selected
#           at start, close. Then reads the photos back with the real exiftool.
#   stop    an update whose exiftool hangs, stopped once with a mouse click on "Interrompi" and
#           once with Escape; the tool gets the interrupt each time and the photo stays ticked,
#           which a last update with the real exiftool proves.
#   walk    50 more photos; Down held over 49 of them at the keyboard's repeat rate (one key every
#           30 ms): the readout of the photo where it stops is there within 1 s of the last key,
#           and one exiftool served every readout.
#   undo    the update above, then a click in the photo list and Ctrl+Z, "Yes": every photo holds
#           again what it held before the update, and nothing is left to undo.
#   crash   500 more photos, all ticked with Ctrl+A and updated; the program is killed (SIGKILL)
#           once the first photo has the lens. Started again, Ctrl+Z and "Yes" put back every
#           photo the dead run wrote.
#   lensfun "Nuovo Obiettivo", "helios 44" typed into the description, the first name offered
#           taken with Down and Return, "Conferma"; a.jpg, which says a Sony A7 III took it,
#           ticked with space and updated. Then exiftool reads lensfun's name and maker in it.
#   real_window_e2e.sh STAGE_DIR SAMPLE_JPEG update|stop|walk|undo|crash|lensfun
set -euo pipefail

stage=$1
sample=$2
scenario=$3
source "$(dirname "${BASH_SOURCE[0]}")/real_window_common.sh"
printf '%s\n' "$catalogue" > "$work/Lentara.csv"
mkdir "$work/foto" "$work/tmp"
photos=(a b c d e f g h i j)
for p in "${photos[@]}" z; do cp "$sample" "$work/foto/$p.jpg"; done
if [ "$scenario" = walk ]; then
    for i in $(seq -w 1 50); do cp "$sample" "$work/foto/q$i.jpg"; done
elif [ "$scenario" = crash ]; then
    for i in $(seq -w 1 500); do cp "$sample" "$work/foto/q$i.jpg"; done
fi
real_exiftool=$(readlink -f "$stage/exiftool")
if [ "$scenario" = lensfun ]; then
    "$real_exiftool" -q -overwrite_original -Make=SONY -Model=ILCE-7M3 "$work/foto/a.jpg"
fi

if [ "$scenario" = stop ]; then
    # Reads like exiftool; an update run hangs until interrupted, and says so.
    rm "$work/exiftool"
    cat > "$work/exiftool" <<FAKE
#!/usr/bin/env bash
case " \$* " in
  *" -overwrite_original_in_place "*)
    trap 'echo interrupted >> "$work/interrupts"; exit 130' INT
    sleep 600 & wait ;;
  *) exec "$real_exiftool" "\$@" ;;
esac
FAKE
    chmod +x "$work/exiftool"
fi

cat > "$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -uo pipefail
work=$1
source "$work/session_common.sh"
scenario=$2
real_exiftool=$3
# Capture and run files of this run's own, never those of another test or user.
export QT_QPA_PLATFORM=xcb TEMP=$work/tmp/ TMPDIR=$work/tmp
# Job control: the program and its tools keep the default reaction to an interrupt.
set -m
timeout 150 "$work/Lentara" > "$work/program.log" 2>&1 &
pid=$!

fail() {
    echo "FAIL: $1" >&2
    echo "visible windows: $(visible_windows)" >&2
    for w in $(xdotool search --onlyvisible --pid "${app:-0}" 2>/dev/null); do
        echo "window up: $w $(xdotool getwindowname "$w")" >&2
    done
    echo "confirmation=${confirmation:-} progress=${progress:-}" >&2
    pgrep -a -P "${app:-0}" >&2
    kill "$pid" 2>/dev/null
    exit 2
}
# Polls a condition for up to 60 s.
wait_for() {
    local what=$1; shift
    for _ in $(seq 1 600); do "$@" && return 0; sleep 0.1; done
    fail "$what"
}
visible_windows() { xdotool search --onlyvisible --pid "$app" 2>/dev/null | wc -l; }
# Waits for a dialog of the program above the main window, other than those given (dialogs on
# their way out), gives it the focus and prints its id.
new_dialog() {
    [ "$(visible_windows)" -ge 2 ] || return 1
    local newest id
    newest=$(newest_window)
    for id in "$@"; do [ "$newest" != "$id" ] || return 1; done
}
wait_dialog() {
    wait_for "no dialog appeared" new_dialog "$@"
    local id
    id=$(newest_window)
    xdotool windowfocus --sync "$id" 2>/dev/null || true
    echo "$id"
}
wait_no_dialog() { wait_for "a dialog stayed open" test "$(visible_windows)" -le 1; }
lens_of() { "$real_exiftool" -s3 -LensModel "$work/foto/$1"; }
has_lens() { [ "$(lens_of "$1")" = "Prova 50mm" ]; }
has_lens_from_lensfun() { [ "$(lens_of "$1")" = "Helios-44 58mm 1:2" ]; }
lens_gone() { [ -z "$(lens_of "$1")" ]; }
tools_gone() { ! pgrep -f -- "-efile3 $work/tmp/lentara-efile-" >/dev/null; }
written_count() { "$real_exiftool" -q -q -if '$LensModel' -p '$FileName' "$work/foto" | wc -l; }
# Ctrl+Z in the photo list, answered "Yes"; the confirmation's id goes to $confirmation.
undo() {
    xdotool windowfocus --sync "$main" 2>/dev/null || true
    xdotool mousemove --window "$main" 440 33 click 1
    xdotool key ctrl+z
    confirmation=$(wait_dialog)
    [ "$(xdotool getwindowname "$confirmation")" = ATTENZIONE ] || fail "Ctrl+Z asked nothing"
    xdotool key Return
}
readout_of() { grep -qF "/$1" "$work/tmp/thumbLentara.mdat" 2>/dev/null; }
newest_window() { xdotool search --onlyvisible --pid "$app" 2>/dev/null | tail -n 1; }

# The program's main window, its process and the photo folder chosen in it; then the first photo
# selected in the photo list, whose readout is written.
open_folder() {
    main=$(xdotool search --sync --onlyvisible --name "Lentara MAC OS" | tail -n 1)
    [ -n "$main" ] || fail "no main window"
    app=$(xdotool getwindowpid "$main")  # the program's windows carry its process id
    xdotool windowfocus --sync "$main" 2>/dev/null || true
    # "Seleziona Cartella" (left 352, top 483, 192 x 51).
    xdotool mousemove --window "$main" 448 508 click 1
    chooser=$(xdotool search --sync --onlyvisible --name "Select Directory" | tail -n 1)
    xdotool windowfocus --sync "$chooser" 2>/dev/null || true
    xdotool key ctrl+a
    xdotool type --delay 20 "$work/foto"
    # Return may first go to the name completer that typing opened; the chooser is gone once one
    # reaches the chooser itself.
    for _ in $(seq 1 10); do
        xdotool key Return
        for _ in $(seq 1 20); do [ "$(visible_windows)" -le 1 ] && break 2; sleep 0.1; done
    done
    wait_no_dialog
    xdotool windowfocus --sync "$main" 2>/dev/null || true
    # The photo list (left 352, top 24).
    xdotool mousemove --window "$main" 440 33 click 1
    wait_for "no readout of a.jpg" readout_of a.jpg
}
open_folder

# "Aggiorna Metadati" (left 584, top 480, 241 x 54), then "Yes"; the confirmation's id goes to
# $confirmation.
update() {
    xdotool windowfocus --sync "$main" 2>/dev/null || true
    xdotool mousemove --window "$main" 704 507 click 1
    confirmation=$(wait_dialog)
    xdotool key Return
}
# Waits for the update run to end (its exiftools gone) and for the report that follows, which
# gets the focus. The progress dialog the run shows from "Yes", named like the report, is not
# taken for the report: a window is taken for it only when an exiftool of the run still ran after
# the window was seen, since the report comes once they have all ended.
await_report() {
    progress=
    local id
    while update_running "$app"; do
        if new_dialog "$confirmation"; then
            id=$(newest_window)
            update_running "$app" && progress=$id
        fi
        sleep 0.05
    done
    wait_dialog "$confirmation" $progress >/dev/null
}

if [ "$scenario" = walk ]; then
    # From a.jpg (row 0), 49 keys: rows 10 to 59 are q01 to q50, so the walk stops on q40.
    xdotool key --delay 30 --repeat 49 Down
    last_key=$(date +%s%N)
    wait_for "the walk did not end on q40.jpg" readout_of q40.jpg
    shown_ms=$((($(date +%s%N) - last_key) / 1000000))
    echo "readout of the photo where the walk stopped: ${shown_ms} ms after the last key" >&2
    [ "$shown_ms" -le 1000 ] || fail "the last photo's readout came ${shown_ms} ms after the last key"
    sleep 0.5  # nothing for an earlier photo may come after it
    readout_of q40.jpg || fail "an earlier photo's readout came after the last one"
    residents=$(pgrep -P "$app" -f -- "-stay_open" | wc -l)
    [ "$residents" -eq 1 ] || fail "$residents readout exiftools, one expected"
elif [ "$scenario" = update ] || [ "$scenario" = undo ]; then
    # A brisk keyboard user: space and Down, one key every 150 ms, whatever the tools are doing.
    keys=()
    for _ in $(seq 1 10); do keys+=(space Down); done
    xdotool key --delay 150 "${keys[@]}"
    # The last Down selects z.jpg once every key before it has taken effect.
    wait_for "the keys did not all take effect" readout_of z.jpg
    update
    wait_for "the tenth photo got no lens" has_lens j.jpg
    await_report  # "Operazione conclusa."
    xdotool key Return
    wait_no_dialog
    if [ "$scenario" = undo ]; then
        undo
        wait_for "the tenth photo kept its lens" lens_gone j.jpg
        await_report  # how many photos came back
        xdotool key Return
        wait_no_dialog
    fi
elif [ "$scenario" = lensfun ]; then
    # "Nuovo Obiettivo" (left 1017, top 48, 144 x 25) puts the focus into the description.
    xdotool mousemove --window "$main" 1089 60 click 1
    xdotool type --delay 60 "helios 44"
    offer=$(wait_dialog)  # the names offered, under the entry
    xdotool key Down Return
    wait_no_dialog
    # "Conferma" (left 1017, top 104, 75 x 25), then its message "Obiettivo Inserito".
    xdotool mousemove --window "$main" 1054 116 click 1
    wait_dialog "$offer" >/dev/null
    xdotool key Return
    wait_no_dialog
    # a.jpg, selected in the photo list, ticked with space.
    xdotool mousemove --window "$main" 440 33 click 1
    xdotool key space
    update
    wait_for "a.jpg got no lens" has_lens_from_lensfun a.jpg
    await_report
    xdotool key Return
    wait_no_dialog
elif [ "$scenario" = crash ]; then
    xdotool key ctrl+a
    update
    wait_for "the first photo got no lens" has_lens a.jpg
    kill -KILL "$app"
    wait "$pid"
    # Its exiftools end at their next line of output at the latest.
    wait_for "the dead program's exiftools went on" tools_gone
    written=$(written_count)
    echo "photos written when the program was killed: $written of 511" >&2
    [ "$written" -lt 511 ] || fail "the run had ended before the kill"
    timeout 150 "$work/Lentara" > "$work/program2.log" 2>&1 &
    pid=$!
    open_folder
    undo
    wait_for "the first photo kept its lens" lens_gone a.jpg
    await_report
    xdotool key Return
    wait_no_dialog
else
    interrupts() { if [ -f "$work/interrupts" ]; then wc -l < "$work/interrupts"; else echo 0; fi; }
    xdotool key space
    for way in mouse keyboard; do
        before=$(interrupts)
        update
        stop=$(wait_dialog "$confirmation")  # the progress dialog, shown from "Yes"
        if [ "$way" = mouse ]; then
            # "Interrompi" sits in the dialog's bottom right corner.
            eval "$(xdotool getwindowgeometry --shell "$stop")"
            xdotool mousemove --window "$stop" $((WIDTH - 50)) $((HEIGHT - 25)) click 1
        else
            xdotool key Escape
        fi
        wait_for "the $way did not interrupt the tool" test "$(interrupts)" -gt "$before"
        wait_dialog "$stop" >/dev/null  # the report of the photo not written
        xdotool key Return
        wait_no_dialog
    done
    # The photo is still ticked: with the real exiftool the next update writes it.
    ln -sf "$real_exiftool" "$work/exiftool"
    update
    wait_for "a.jpg was not written: it was no longer ticked" has_lens a.jpg
    await_report
    xdotool key Return
    wait_no_dialog
fi

end_by_esci "$main"
SESSION
run_session "$work" "$scenario" "$real_exiftool"

lens_of() { "$real_exiftool" -s3 -LensModel "$work/foto/$1"; }
if [ "$scenario" = update ]; then
    for p in "${photos[@]}"; do
        [ "$(lens_of "$p.jpg")" = "Prova 50mm" ] || { echo "FAIL: $p.jpg was not ticked" >&2; exit 1; }
    done
    [ -z "$(lens_of z.jpg)" ] || { echo "FAIL: the unticked z.jpg was written" >&2; exit 1; }
    # Selecting the photos wrote the readout into this run's own temporary folder.
    [ -s "$work/tmp/thumbLentara.mdat" ] || { echo "FAIL: no readout in $work/tmp" >&2; exit 1; }
    echo "update run through the real window: the 10 photos ticked by keys typed every 150 ms written, z.jpg untouched"
elif [ "$scenario" = undo ] || [ "$scenario" = crash ]; then
    # Every photo's tags, without those of the file system, as the sample's: one exiftool lists
    # them all, each photo's after a "======== <photo>" line, then its count.
    "$real_exiftool" -a -G1 -s --System:all "$sample" > "$work/sample_tags"
    "$real_exiftool" -a -G1 -s --System:all "$work/foto" > "$work/all_tags"
    differ=$(awk -v sample="$work/sample_tags" '
        BEGIN { while ((getline line < sample) > 0) want = want line "\n" }
        function check() { if (name != "" && tags != want) print name; n += name != "" }
        /^======== / { check(); name = $2; tags = ""; next }
        /^ +[0-9]+ (image files|directories) / { next }  # the closing count
        { tags = tags $0 "\n" }
        END { check(); print n " photos" }' "$work/all_tags")
    [ "$differ" = "$(find "$work/foto" -name '*.jpg' | wc -l) photos" ] ||
        { echo "FAIL: not put back as they were: $differ" >&2; exit 1; }
    [ ! -e "$work/Lentara_undo.json" ] || { echo "FAIL: the undone run can still be undone" >&2; exit 1; }
    if [ "$scenario" = crash ]; then
        ! ls "$work"/tmp/lentara-* >/dev/null 2>&1 || { echo "FAIL: run files left" >&2; exit 1; }
        echo "killed in an update run, restarted: Ctrl+Z put back every photo the dead run wrote"
    else
        echo "undo through the real window: Ctrl+Z put the 10 photos back as they were"
    fi
elif [ "$scenario" = walk ]; then
    echo "walk through the real window: Down held over 49 photos ended on the right one, one exiftool"
elif [ "$scenario" = lensfun ]; then
    tags=$("$real_exiftool" -s3 -n -Make -Model -LensModel -LensMake -FocalLength -MaxApertureValue \
        "$work/foto/a.jpg" | tr '\n' '|')
    [ "$tags" = "SONY|ILCE-7M3|Helios-44 58mm 1:2|KMZ|58|2|" ] ||
        { echo "FAIL: a.jpg holds $tags" >&2; exit 1; }
    for p in b z; do
        [ -z "$(lens_of "$p.jpg")" ] || { echo "FAIL: the unticked $p.jpg was written" >&2; exit 1; }
    done
    grep -qF "Helios-44 58mm 1:2" "$work/Lentara.csv" || { echo "FAIL: the lens was not kept" >&2; exit 1; }
    echo "lensfun through the real window: \"helios 44\" typed, Down and Return took lensfun's name, written with its maker"
    exit 0
else
    [ "$(wc -l < "$work/interrupts")" -eq 2 ] || { echo "FAIL: expected two interrupts" >&2; exit 1; }
    [ -z "$(lens_of b.jpg)" ] || { echo "FAIL: the unticked b.jpg was written" >&2; exit 1; }
    echo "stop dialog through the real window: mouse and Escape interrupted the tool, the photo stayed ticked"
fi
[ "$(cat "$work/Lentara.csv")" = "$catalogue" ] || { echo "FAIL: Lentara.csv changed" >&2; exit 1; }
