#!/bin/sh
# Builds the Debian package from this build folder and checks what a package manager and
# a software centre see: the control fields, the files, and the three validators.
# Leaves the package in SCRATCH for runs.sh.
#   contents.sh BUILD_DIR VERSION SCRATCH
set -eu
build=$1
version=$2
scratch=$3

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$scratch"
mkdir -p "$scratch"
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    fail "cpack could not build the package"
fi
arch=$(dpkg --print-architecture)
deb=$scratch/brindlemark_${version}_${arch}.deb
[ -f "$deb" ] || fail "expected $deb; cpack wrote: $(ls "$scratch")"
echo "package: $deb"

# ---- Control fields
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = brindlemark ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)', not $arch"
[ "$(field Section)" = editors ] || fail "Section is '$(field Section)'"
depends=$(field Depends)
echo "Depends: $depends"

# One relation a line, versions dropped: "libuno-sal3", "libreoffice-writer | ...".
relations=$(echo "$depends" | tr ',' '\n' | sed 's/([^)]*)//g; s/  */ /g; s/^ //; s/ $//')
has() { echo "$relations" | grep -qxF "$1"; }
# What the program runs, declared by hand...
for need in libreoffice-writer ure fonts-liberation2 fonts-crosextra-carlito fonts-crosextra-caladea libqt6sql6-sqlite; do
    has "$need" || fail "Depends lacks '$need'"
done
# ...and what it links, computed by dpkg-shlibdeps: the UNO libraries live in the
# office's program folder, not in a library path, so they are the ones that get lost.
for need in libuno-cppu3 libuno-cppuhelpergcc3-3 libuno-sal3 \
            libqt6widgets6 libqt6gui6 libqt6core6 libpoppler-qt6-3 libc6 libstdc++6; do
    has "$need" || fail "Depends lacks '$need' (shlibdeps)"
done
# Nothing that only builds or tests the program.
for tool in cmake g++ make pkg-config xvfb xauth antiword catdoc unzip poppler-utils \
            lintian appstream desktop-file-utils dpkg-dev file; do
    echo "$relations" | tr '|' '\n' | sed 's/^ //; s/ $//' | grep -qxF "$tool" \
        && fail "Depends names the build or test tool '$tool'"
done
echo "$relations" | grep -q -- '-dev\b' && fail "Depends names a development package"
# Wanted but not needed for a notice: Calc for spreadsheets as data, fonts for names in
# Chinese, Japanese, Korean and emoji.
recommends=$(field Recommends)
for want in libreoffice-calc fonts-noto-cjk fonts-noto-color-emoji; do
    echo "$recommends" | tr ',' '\n' | sed 's/^ //; s/ $//' | grep -qxF "$want" || fail "Recommends lacks '$want'"
done

# ---- Files
listing=$(dpkg-deb -c "$deb")
files=$(echo "$listing" | awk '$1 !~ /^d/ { print $NF }' | sed 's|^\./|/|' | sort)
expected="/usr/bin/brindlemark
/usr/share/applications/com.example.brindlemark.desktop
/usr/share/doc/brindlemark/changelog.gz
/usr/share/doc/brindlemark/copyright
/usr/share/icons/hicolor/128x128/apps/brindlemark.png
/usr/share/icons/hicolor/256x256/apps/brindlemark.png
/usr/share/icons/hicolor/32x32/apps/brindlemark.png
/usr/share/icons/hicolor/48x48/apps/brindlemark.png
/usr/share/lintian/overrides/brindlemark
/usr/share/man/man1/brindlemark.1.gz
/usr/share/metainfo/com.example.brindlemark.metainfo.xml"
if [ "$files" != "$expected" ]; then
    echo "$files" >"$scratch/files.actual"
    echo "$expected" >"$scratch/files.expected"
    diff -u "$scratch/files.expected" "$scratch/files.actual" >&2 || true
    fail "the package's files differ from the list above"
fi
echo "$listing" | awk '$2 != "root/root" { bad = 1; print } END { exit bad }' >&2 \
    || fail "files not owned by root"

# ---- Validators, on the files as installed
root=$scratch/root
dpkg-deb -x "$deb" "$root"
gzip -t "$root/usr/share/man/man1/brindlemark.1.gz" "$root/usr/share/doc/brindlemark/changelog.gz" \
    || fail "a compressed document is damaged"
desktop-file-validate "$root/usr/share/applications/com.example.brindlemark.desktop" \
    || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/com.example.brindlemark.metainfo.xml" \
    || fail "appstreamcli validate"
# The tree as a whole: the metadata's launchable names the installed desktop entry and
# its icon is found in the hicolor theme.
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"
# Errors and warnings both fail; the reviewed exceptions are overridden in the package,
# each with its reason.
lintian --fail-on error,warning --display-info "$deb" || fail "lintian"
echo "PASS: package contents"
