# Sourced by the real-window scripts after they set $stage: checks the X tools, copies the staged
# tool directory into $work (removed at exit) as a user's copy of it, and holds the catalogue of
# one lens that the scripts start from.
for tool in xvfb-run xdotool; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program, its template and the tool links.
cp -P "$stage/Lentara" "$stage/Lentara_empty.csv" "$stage/exiftool" "$stage/dcraw" "$work/"
catalogue=$'Lens,Fnumber,MaxAperture,Focal,Focal35,Serial\nProva 50mm,2,1.8,50,75,X1'
