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
#   close   an update whose exiftool hangs; the main window asked to close as a window manager
#           asks (WM_DELETE_WINDOW): the tool gets the interrupt, the closing message is told,
#           then the program ends by itself with status 0, the catalogue written.
#   closewm the same under a window manager (openbox), closed through it (wmctrl -c).
#   keys    Down onto a RAW photo whose dcraw is missing: the error dialog opens under keys
#           meant for the list, Down Down Return at once do nothing in it, and Down Down Down
#           Return later answer OK: the program goes on, the catalogue whole.
#   rawwalk 30 RAW photos whose dcraw takes 0.5 s, walked with Down every 100 ms: no stop
#           dialog, and the walk ends on the right photo. Then a RAW photo whose dcraw hangs:
#           the stop dialog comes while "Mario Rossi Fotografo" is typed into the author entry,
#           and every letter lands there, as the update run then writes it.
#   fulltmp a.jpg ticked with space (the writers start), then the temporary folder fills up: the
#           update writes nothing and says so in the error dialog, answered OK with Return; with
#           room again, the same click writes a.jpg.
#   fulltmpwm the same under a window manager (openbox).
#   real_window_e2e.sh STAGE_DIR SAMPLE_JPEG SCENARIO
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
elif [ "$scenario" = keys ]; then
    cp "$sample" "$work/foto/a1.NEF"  # second in the list, after a.jpg
    rm "$work/dcraw"
elif [ "$scenario" = rawwalk ]; then
    for i in $(seq -w 1 30); do cp "$sample" "$work/foto/r$i.NEF"; done
    cp "$sample" "$work/foto/zz.NEF"
    # dcraw -e -c gives the embedded preview: the sample itself, after 0.5 s; for zz.NEF never.
    rm "$work/dcraw"
    cat > "$work/dcraw" <<FAKE
#!/usr/bin/env bash
for p; do :; done
case "\$p" in *zz.NEF) exec sleep 600 ;; esac
sleep 0.5
cat "$sample"
FAKE
    chmod +x "$work/dcraw"
fi
real_exiftool=$(readlink -f "$stage/exiftool")
if [ "$scenario" = fulltmp ] || [ "$scenario" = fulltmpwm ]; then
    # The temporary folder on a small disk of its own, which the session fills.
    mount -t tmpfs -o size=1m lentara-test "$work/tmp" 2>/dev/null || {
        echo "SKIP: a full disk is a small tmpfs, which needs the superuser to mount" >&2
        exit 77
    }
    trap 'umount -l "$work/tmp"; rm -rf "$work"' EXIT
fi
if [ "$scenario" = lensfun ]; then
    "$real_exiftool" -q -overwrite_original -Make=SONY -Model=ILCE-7M3 "$work/foto/a.jpg"
fi

if [ "$scenario" = stop ] || [ "$scenario" = close ] || [ "$scenario" = closewm ]; then
    # Reads like exiftool; while $work/hang is there, a writing command hangs until interrupted,
    # and says so, also in a writer kept running
    # (-stay_open, its configuration the one that records old values), whose commands come on
    # its input, each ended by "-executeN" and answered with "{readyN}".
    rm "$work/exiftool"
    cat > "$work/exiftool" <<FAKE
#!/usr/bin/env bash
hang() {
    [ -e "$work/hang" ] || return 0
    trap 'echo interrupted >> "$work/interrupts"; exit 130' INT
    sleep 600 & wait
}
if [ "\$1" = -config ] && [ "\$3" = -stay_open ] && grep -q lentaradoc "\$2" 2>/dev/null; then
    args=()
    while IFS= read -r line; do
        case "\$line" in
          -execute*)
            printf '%s\\n' "\${args[@]}" | grep -qx -- -overwrite_original_in_place && hang
            "$real_exiftool" "\$1" "\$2" "\${args[@]}" 2>&1
            echo "{ready\${line#-execute}}"
            args=() ;;
          *) args+=("\$line") ;;
        esac
    done
    exit 0
fi
case " \$* " in
  *" -overwrite_original_in_place "*) hang ;;
esac
exec "$real_exiftool" "\$@"
FAKE
    touch "$work/hang"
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
if [ "$scenario" = closewm ] || [ "$scenario" = fulltmpwm ]; then
    openbox >/dev/null 2>&1 &
    for _ in $(seq 1 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
    wmctrl -m >/dev/null 2>&1 || { echo "FAIL: the window manager did not start" >&2; exit 2; }
fi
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
no_dialog() { [ "$(visible_windows)" -le 1 ]; }
wait_no_dialog() { wait_for "a dialog stayed open" no_dialog; }
lens_of() { "$real_exiftool" -s3 -LensModel "$work/foto/$1"; }
has_lens() { [ "$(lens_of "$1")" = "Prova 50mm" ]; }
has_lens_from_lensfun() { [ "$(lens_of "$1")" = "Helios-44 58mm 1:2" ]; }
lens_gone() { [ -z "$(lens_of "$1")" ]; }
# Every exiftool of the program, writers and readout, started with a configuration of its own in
# this run's temporary folder.
tools_gone() { ! pgrep -f -- "-config $work/tmp/lentara-config-" >/dev/null; }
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
# The closing message of the run answered "Yes" in $confirmation, with the focus.
await_run_report() { await_report "$confirmation" || fail "no closing message"; }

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
    await_run_report  # "Operazione conclusa."
    xdotool key Return
    wait_no_dialog
    if [ "$scenario" = undo ]; then
        undo
        wait_for "the tenth photo kept its lens" lens_gone j.jpg
        await_run_report  # how many photos came back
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
    await_run_report
    xdotool key Return
    wait_no_dialog
elif [ "$scenario" = crash ]; then
    xdotool key ctrl+a
    update
    wait_for "the first photo got no lens" has_lens a.jpg
    kill -KILL "$app"
    wait "$pid"
    # Its exiftools end once they have written the photos they were given and find their input
    # closed.
    wait_for "the dead program's exiftools went on" tools_gone
    echo "photos written by the killed program's run: $(written_count) of 511" >&2
    timeout 150 "$work/Lentara" > "$work/program2.log" 2>&1 &
    pid=$!
    open_folder
    undo
    wait_for "the first photo kept its lens" lens_gone a.jpg
    await_run_report
    xdotool key Return
    wait_no_dialog
elif [ "$scenario" = close ] || [ "$scenario" = closewm ]; then
    xdotool key space
    update
    wait_dialog "$confirmation" >/dev/null  # the progress dialog, shown from "Yes"
    if [ "$scenario" = closewm ]; then
        wmctrl -c "Lentara MAC OS"
    else
        python3 "$work/send_close.py" "$main"
    fi
    wait_for "closing did not interrupt the tool" test -s "$work/interrupts"
    await_run_report  # the photo not written
    xdotool key Return
    # The program ends by itself once the message is answered.
    for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && fail "the window did not close after the run"
    wait "$pid"
    exit $?
elif [ "$scenario" = fulltmp ] || [ "$scenario" = fulltmpwm ]; then
    xdotool key space
    # The readout's exiftool and the writers, started by the tick, each with its configuration.
    writers_up() { [ "$(pgrep -P "$app" -f -- "-stay_open" | wc -l)" -ge 2 ]; }
    wait_for "the writers did not start" writers_up
    head -c 2M /dev/zero > "$work/tmp/riempitivo" 2>/dev/null
    update
    wait_dialog "$confirmation" >/dev/null  # the error dialog with the reason
    xdotool key Return
    wait_no_dialog
    lens_gone a.jpg || fail "a.jpg was written while its account could not be kept"
    rm "$work/tmp/riempitivo"
    update
    wait_for "a.jpg got no lens" has_lens a.jpg
    await_run_report
    xdotool key Return
    wait_no_dialog
elif [ "$scenario" = keys ]; then
    # Down selects a1.NEF: its dcraw is missing, and the error dialog opens while the keys
    # after it are still coming.
    xdotool key --delay 100 Down Down Down Return
    error=$(wait_dialog)
    sleep 0.3
    [ "$(newest_window)" = "$error" ] || fail "the keys meant for the list closed the error dialog"
    sleep 0.5
    xdotool key --delay 100 Down Down Down Return
    wait_no_dialog
    kill -0 "$app" || fail "the program ended"
elif [ "$scenario" = rawwalk ]; then
    watch_stop() { while :; do [ "$(visible_windows)" -ge 2 ] && echo 1 > "$work/stop_seen"; sleep 0.05; done; }
    watch_stop & watcher=$!
    # From a.jpg (row 0): the 30 RAW photos are rows 10 to 39, so 25 times Down ends on r16.NEF.
    xdotool key --delay 100 --repeat 25 Down
    wait_for "the walk did not end on r16.NEF" readout_of r16.NEF
    kill "$watcher"
    [ ! -e "$work/stop_seen" ] || fail "the stop dialog came during the walk"
    # zz.NEF, whose dcraw hangs; then the author's name typed into its entry (left 680, top 313)
    # while the stop dialog comes.
    xdotool key End
    xdotool mousemove --window "$main" 790 324 click 1
    # The first words before the stop dialog comes (3 s after End), the last one while it is up.
    xdotool type --delay 100 "Mario Rossi "
    dialog_up() { [ "$(visible_windows)" -ge 2 ]; }
    wait_for "no stop dialog for the hung dcraw" dialog_up
    xdotool type --delay 100 "Fotografo"
    # a.jpg selected (which ends the hung dcraw and its dialog) and ticked, "Autore :" (left 601,
    # top 317) ticked, then the update.
    xdotool mousemove --window "$main" 440 33 click 1
    xdotool key Home space
    wait_no_dialog
    xdotool mousemove --window "$main" 606 326 click 1
    update
    wait_for "a.jpg got no lens" has_lens a.jpg
    await_run_report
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
        interrupted() { [ "$(interrupts)" -gt "$before" ]; }
        wait_for "the $way did not interrupt the tool" interrupted
        # The progress dialog stays up, still offering "Interrompi", until the closing message
        # opens over it.
        xdotool search --onlyvisible --pid "$app" | grep -qx "$stop" ||
            fail "the progress dialog went after the $way"
        await_run_report  # the report of the photo not written
        xdotool key Return
        wait_no_dialog
    done
    # The photo is still ticked: once exiftool no longer hangs, the next update writes it.
    rm "$work/hang"
    update
    wait_for "a.jpg was not written: it was no longer ticked" has_lens a.jpg
    await_run_report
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
elif [ "$scenario" = close ] || [ "$scenario" = closewm ]; then
    [ "$(wc -l < "$work/interrupts")" -eq 1 ] || { echo "FAIL: expected one interrupt" >&2; exit 1; }
    echo "closed during an update run ($scenario): the run stopped, its outcome told, the program ended"
elif [ "$scenario" = fulltmp ] || [ "$scenario" = fulltmpwm ]; then
    has=$(lens_of a.jpg)
    [ "$has" = "Prova 50mm" ] || { echo "FAIL: a.jpg holds '$has'" >&2; exit 1; }
    [ -z "$(lens_of b.jpg)" ] || { echo "FAIL: the unticked b.jpg was written" >&2; exit 1; }
    [ -s "$work/Lentara_undo.json" ] || { echo "FAIL: the run that wrote is not undoable" >&2; exit 1; }
    echo "full temporary folder ($scenario): the update wrote nothing and said why; with room again it wrote"
elif [ "$scenario" = keys ]; then
    echo "error dialog under keys meant for the list: the early keys did nothing, Down never reached Abort"
elif [ "$scenario" = rawwalk ]; then
    artist=$("$real_exiftool" -s3 -Artist "$work/foto/a.jpg")
    [ "$artist" = "Mario Rossi Fotografo" ] ||
        { echo "FAIL: the author written is '$artist'" >&2; "$real_exiftool" -s -LensModel -Artist -Copyright "$work/foto/a.jpg" >&2; exit 1; }
    echo "walk over RAW photos with a 0.5 s dcraw: no stop dialog; text typed while dcraw hung all landed in the entry"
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
