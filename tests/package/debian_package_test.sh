#!/usr/bin/env bash
# Builds the Debian package from this build with CPack, checks it with lintian
# (no errors) and desktop-file-validate, unpacks it into a temporary root with
# dpkg -x and runs the installed programs from there: velmora --version, and
# the demo headless through its launcher, saving into a temporary data folder.
# Usage: debian_package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
for tool in cpack dpkg-deb dpkg-shlibdeps lintian desktop-file-validate; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(find "$work/out" -maxdepth 1 -name "velmora_${version}_*.deb")
[ -f "$deb" ] || fail "no velmora_${version}_*.deb in $work/out"

# Library dependencies come from dpkg-shlibdeps: SDL2 and libc at least.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[[ "$depends" == *libsdl2-2.0-0* && "$depends" == *libc6* && "$depends" == *fonts-ipafont-gothic* ]] \
    || fail "dependencies are incomplete"

# lintian: errors fail the test; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb" | tee "$work/lintian.log" || fail "lintian found errors"

root="$work/root"
dpkg -x "$deb" "$root"
for program in velmora velmora-demo velmora-pack velmora-script velmora-font velmora-mja velmora-monitor; do
    [ -x "$root/usr/bin/$program" ] || fail "usr/bin/$program is missing"
done
for file in usr/share/velmora/demo/root.pfs usr/share/applications/velmora-demo.desktop \
    usr/share/icons/hicolor/256x256/apps/velmora-demo.png usr/share/icons/hicolor/scalable/apps/velmora-demo.svg \
    usr/share/man/man6/velmora.6.gz usr/share/man/man6/velmora-demo.6.gz usr/share/man/man1/velmora-pack.1.gz \
    usr/share/doc/velmora/copyright usr/share/doc/velmora/changelog.gz; do
    [ -f "$root/$file" ] || fail "$file is missing"
done
desktop-file-validate "$root/usr/share/applications/velmora-demo.desktop" || fail "the desktop entry is not valid"

out=$("$root/usr/bin/velmora" --version)
[ "$out" = "velmora $version" ] || fail "velmora --version printed '$out'"
"$root/usr/bin/velmora" --help | grep -q -- "-game DIR" || fail "velmora --help shows no usage"

# The demo as the desktop menu starts it, headless: the launcher finds the
# game beside itself and keeps the saves in the player's data folder.
export XDG_DATA_HOME="$work/data"
"$root/usr/bin/velmora-demo" -headless -frames 300 -shots 299 -shotdir "$work/shots" >"$work/demo.log" 2>&1 \
    || { cat "$work/demo.log"; fail "the installed demo did not run"; }
[ ! -s "$work/demo.log" ] || { cat "$work/demo.log"; fail "the installed demo wrote messages"; }
[ -s "$work/shots/frame-00299.png" ] || fail "the installed demo drew no frame 299"
[ -d "$work/data/velmora/demo" ] || fail "the demo's save folder was not made"
echo "package $(basename "$deb") installs and runs"
