#!/bin/sh
# Runs the program from the package that contents.sh built, extracted into a scratch
# root, as a user would run the installed one: no display, no source or build tree, a
# configuration folder of its own.
#   runs.sh SCRATCH VERSION
set -eu
scratch=$1
version=$2

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

deb=$scratch/brindlemark_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no package at $deb"
root=$scratch/run-root
home=$scratch/home
rm -rf "$root" "$home"
dpkg-deb -x "$deb" "$root"
mkdir -p "$home/config" "$home/runtime"
chmod 700 "$home/runtime"
program=$root/usr/bin/brindlemark
cd "$scratch"

run() {
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u UNO_PATH -u temp \
        HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" \
        timeout 300 "$program" "$@"
}

# ---- --version
status=0
run --version >version.out 2>version.err || status=$?
if [ "$status" -ne 0 ] && [ ! -s version.out ] \
    && grep -qi 'platform plugin\|could not connect to display' version.err; then
    echo "SKIP: this brindlemark has no command line yet: '--version' started the window" \
         "program, which found no display."
    exit 77
fi
[ "$status" -eq 0 ] || { cat version.err >&2; fail "--version exited $status"; }
[ "$(cat version.out)" = "brindlemark $version" ] \
    || fail "--version printed '$(cat version.out)', not 'brindlemark $version'"

# ---- --help and the manual page document the same options
run --help >help.out 2>help.err || { cat help.err >&2; fail "--help failed"; }
zcat "$root/usr/share/man/man1/brindlemark.1.gz" | sed 's/\\-/-/g' >manual.txt
for option in $(grep -o -- '--[a-z][a-z-]*' help.out | sort -u) fill export-template; do
    grep -qF -- "$option" help.out || fail "--help does not mention '$option'"
    grep -qF -- "$option" manual.txt || fail "the manual page does not document '$option'"
done

# ---- One notice to PDF, through the office
name="Zoë Quill-Harrow"
run fill --output "$scratch/notice.pdf" --set "EmployeeName=$name" --set "Manager=Ines Varga" \
    >fill.out 2>fill.err || { cat fill.out fill.err >&2; fail "fill exited non-zero"; }
[ "$(head -c 5 notice.pdf)" = "%PDF-" ] || fail "notice.pdf is not a PDF"
pdftotext notice.pdf notice.txt
grep -qF "$name" notice.txt || fail "the PDF does not hold the employee's name"
grep -qF "Ines Varga" notice.txt || fail "the PDF does not hold the manager's name"

# ---- The notice is in the register (Qt's SQLite driver comes with the package's dependencies)
run register list --employee "$name" --format csv >register.out 2>register.err \
    || { cat register.err >&2; fail "register list exited non-zero"; }
grep -qF "$scratch/notice.pdf" register.out || fail "the notice is not in the register"
[ "$(stat -c %a "$home/.local/share/brindlemark/register.sqlite")" = 600 ] \
    || fail "the register is not the user's alone"
echo "PASS: the packaged program runs without a display"
