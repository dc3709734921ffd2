#!/usr/bin/env bash
# The package command: builds the Debian package in build-package/ (Release, no tests,
# prefix /usr) with CPack, checks it with lintian (any error or warning fails; the
# informational tags are listed), unpacks it into a fresh temporary root and checks it
# there: the control fields, every installed file, the desktop entries
# (desktop-file-validate), the manual pages, the programs' hardening (hardening-check),
# and the programs' answers run from the unpacked tree with no display, which must leave
# no file behind, and the desktop check (scripts/check-desktop.sh) through the unpacked
# trundel-demo. Exits non-zero when any check failed. Nothing is installed on the
# machine unless you ask:
#
#   scripts/package.sh                              build and check
#   TRUNDEL_PACKAGE_INSTALL=1 scripts/package.sh    also install it with dpkg -i (root
#                                                   only) and check the installed programs
#
# TRUNDEL_PACKAGE_BUILD chooses another build folder.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

# dpkg-shlibdeps computes the package's dependencies (CPack finds the binaries for it
# with file), desktop-file-validate checks the entries, groff formats the manual pages,
# lintian checks the package as the distribution does, and devscripts has
# hardening-check.
setup_packages dpkg-dev file desktop-file-utils groff-base lintian devscripts

BUILD="${TRUNDEL_PACKAGE_BUILD:-$TRUNDEL_ROOT/build-package}"
setup_build "$BUILD" -DTRUNDEL_TESTS=OFF -DTRUNDEL_SANITIZE= -DCMAKE_INSTALL_PREFIX=/usr

# The package's version is the version resource's product version.
version="$(sed -n 's/^PRODUCTVERSION \([0-9]*\),\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1.\2.\3.\4/p' "$TRUNDEL_ROOT/res/Version.rc")"
[ -n "$version" ] || { echo "package.sh: no PRODUCTVERSION in res/Version.rc" >&2; exit 1; }
deb="$BUILD/trundel_${version}_$(dpkg --print-architecture).deb"
rm -f "$deb"
(cd "$BUILD" && cpack -G DEB)
[ -f "$deb" ] || { echo "package.sh: cpack made no $deb" >&2; exit 1; }

failures=0
fail() { echo "package.sh: FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "package.sh: ok: $*"; }

root="$(mktemp -d "${TMPDIR:-/tmp}/trundel-package.XXXXXX")"
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root/tree"

# lintian: E: and W: tags fail, I: (and pedantic, experimental) ones are listed. Its
# exit status 1 only says that some tag was found, so the tags decide; 2 is its own failure.
lintian_code=0
report="$(lintian --no-cfg --display-info --tag-display-limit 0 "$deb" 2>&1)" || lintian_code=$?
if [ "$lintian_code" -ge 2 ]; then
  fail "lintian could not check the package (exit $lintian_code): $report"
elif bad="$(grep -E '^[EW]: ' <<< "$report")"; then
  fail "lintian: $bad"
else
  pass "lintian: no error or warning"
fi
grep -Ev '^[EW]: |^$' <<< "$report" | sed 's/^/package.sh: lintian, for information: /' || true

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = trundel ] && pass "package name trundel" || fail "package name is '$(field Package)'"
[ "$(field Version)" = "$version" ] && pass "version $version" || fail "version is '$(field Version)'"
for name in Maintainer Description Section; do
  [ -n "$(field "$name")" ] && pass "$name: $(field "$name" | head -1)" || fail "no $name field"
done
# The description as written: each sentence whole (CMake splits a list on ';').
field Description | grep -q 'without hardware\. trundel-demo starts' && pass "description whole" \
  || fail "description lost words: $(field Description)"
depends="$(field Depends)"
for dep in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libjpeg62-turbo qt6-qpa-plugins; do
  [[ ", $depends," == *", $dep "* || ", $depends," == *", $dep,"* ]] && pass "depends on $dep" || fail "Depends lacks $dep: $depends"
done

# Installed files.
tree="$root/tree"
expect_file() {
  local path="$1" mode="$2"
  if [ ! -f "$tree$path" ]; then fail "missing $path"; return; fi
  [ "$(stat -c %a "$tree$path")" = "$mode" ] && pass "$path ($mode)" || fail "$path has mode $(stat -c %a "$tree$path"), not $mode"
}
# Width and height from a PNG's header: big-endian, bytes 16-23.
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{ print ($1 * 16777216 + $2 * 65536 + $3 * 256 + $4), ($5 * 16777216 + $6 * 65536 + $7 * 256 + $8) }'
}
expect_file /usr/bin/trundelgui 755
expect_file /usr/bin/trundel-sim 755
expect_file /usr/bin/trundel-demo 755
expect_file /usr/share/applications/trundelgui.desktop 644
expect_file /usr/share/applications/trundel-demo.desktop 644
expect_file /usr/share/doc/trundel/copyright 644
expect_file /usr/share/doc/trundel/changelog.gz 644
for size in 16 32 48; do
  icon="/usr/share/icons/hicolor/${size}x${size}/apps/trundelgui.png"
  expect_file "$icon" 644
  [ -f "$tree$icon" ] && { [ "$(png_size "$tree$icon")" = "$size $size" ] \
    && pass "$icon is $size x $size" || fail "$icon is $(png_size "$tree$icon") pixels"; }
done
expect_file /usr/share/icons/hicolor/scalable/apps/trundelgui.svg 644
for page in trundelgui trundel-sim trundel-demo; do
  expect_file "/usr/share/man/man1/$page.1.gz" 644
done
unexpected="$(cd "$tree" && find . -type f \! -path './usr/bin/*' \! -path './usr/share/applications/*' \
  \! -path './usr/share/icons/hicolor/*' \! -path './usr/share/man/man1/*' \! -path './usr/share/doc/trundel/*')"
[ -z "$unexpected" ] && pass "no other files" || fail "unexpected files: $unexpected"

# The desktop entries: valid, and naming the program and the icon that the package installs.
for entry in "$tree"/usr/share/applications/*.desktop; do
  [ -f "$entry" ] || continue
  if report="$(desktop-file-validate "$entry" 2>&1)" && [ -z "$report" ]; then
    pass "desktop-file-validate ${entry##*/}"
  else
    fail "desktop-file-validate ${entry##*/}: $report"
  fi
  exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")"
  icon_name="$(sed -n 's/^Icon=//p' "$entry")"
  # Both start the console's window, whose class the dock matches to the entry.
  grep -qx 'StartupWMClass=trundelgui' "$entry" && pass "StartupWMClass in ${entry##*/}" \
    || fail "${entry##*/} has no StartupWMClass=trundelgui"
  [ -x "$tree/usr/bin/$exec_name" ] && pass "Exec=$exec_name is installed" || fail "Exec=$exec_name is not in /usr/bin"
  [ -f "$tree/usr/share/icons/hicolor/scalable/apps/$icon_name.svg" ] && pass "Icon=$icon_name is installed" \
    || fail "Icon=$icon_name is not in the hicolor theme"
done
names="$(sed -n 's/^Name=//p' "$tree"/usr/share/applications/*.desktop | sort | paste -sd '|')"
[ "$names" = "trundel|trundel (simulated robot)" ] && pass "menu entries: $names" || fail "menu entries are: $names"

# Manual pages: they format without a warning and name their program.
for page in trundelgui trundel-sim trundel-demo; do
  file="$tree/usr/share/man/man1/$page.1.gz"
  [ -f "$file" ] || continue
  if warnings="$(zcat "$file" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)" && [ -z "$warnings" ]; then
    pass "$page(1) formats cleanly"
  else
    fail "$page(1): $warnings"
  fi
  name_line="$(zcat "$file" | sed -n '/^\.SH NAME$/{n;p;q}')"
  [[ "$name_line" == "$page "* ]] && pass "$page(1) NAME: $name_line" || fail "$page(1) NAME line is '$name_line'"
done

# The programs from the unpacked tree: no display, Qt and libjpeg from the system, and
# a settings folder of our own, as the console opens its settings when it starts.
config="$root/config"
mkdir -p "$config"
run_clean() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LD_LIBRARY_PATH XDG_CONFIG_HOME="$config" "$@"; }
check_programs() {
  local bin="$1" where="$2" out
  for program in trundelgui trundel-sim; do
    if missing="$(ldd "$bin/$program" | grep 'not found')"; then fail "$where $program lacks libraries: $missing"; fi
    # hardening-check's exit status is its verdict: 0 when every feature is there. Its
    # control-flow check is left out: the C library's start files on Debian 12 carry no
    # such marking, so no program linked here can have it, and the distribution's own
    # flags do not ask for it.
    if out="$(hardening-check --nocfprotection "$bin/$program" 2>&1)"; then
      pass "$where $program: hardening-check ($(grep -c ': yes' <<< "$out") features)"
    else
      fail "$where $program: hardening-check: $(grep -v ': yes' <<< "$out" | tr '\n' ' ')"
    fi
  done
  out="$(run_clean "$bin/trundelgui" --version 2>&1)" && [ "$out" = "trundelgui $version" ] \
    && pass "$where trundelgui --version: $out" || fail "$where trundelgui --version gave: $out"
  out="$(run_clean "$bin/trundelgui" --help 2>&1)" && [[ "$out" == *"$config/trundel/registry.reg"* && "$out" == *'"Set Robot"'* ]] \
    && pass "$where trundelgui --help names the settings file" || fail "$where trundelgui --help gave: $out"
  if out="$(run_clean "$bin/trundelgui" --no-such-option 2>&1)"; then
    fail "$where trundelgui took an unknown option"
  else
    [ $? -eq 2 ] && pass "$where trundelgui refuses an unknown option (exit 2)" || fail "$where trundelgui --no-such-option: $out"
  fi
  out="$(run_clean "$bin/trundel-sim" --help 2>&1)" && [[ "$out" == "Usage: trundel-sim"* ]] \
    && pass "$where trundel-sim --help" || fail "$where trundel-sim --help gave: $out"
  out="$(run_clean "$bin/trundel-sim" --version 2>&1)" && [ "$out" = "trundel-sim $version" ] \
    && pass "$where trundel-sim --version: $out" || fail "$where trundel-sim --version gave: $out"
  out="$(run_clean "$bin/trundel-demo" --version 2>&1)" && [ "$out" = "trundel-demo $version" ] \
    && pass "$where trundel-demo --version: $out" || fail "$where trundel-demo --version gave: $out"
  code=0
  out="$(run_clean "$bin/trundelgui" 2>&1)" || code=$?
  [ "$code" -eq 1 ] && [ "$(wc -l <<< "$out")" = 1 ] && [[ "$out" == *QT_QPA_PLATFORM=offscreen* ]] \
    && pass "$where trundelgui with no display: $out" || fail "$where trundelgui with no display gave: $out"
  [ -z "$(ls -A "$config")" ] && pass "$where answers left the settings folder empty" \
    || fail "$where answers left: $(ls -A "$config")"
}
check_programs "$tree/usr/bin" unpacked
# The desktop check through the unpacked trundel-demo: the console against the
# simulator under an X server with a window manager, at 100 % and 200 %.
bash "$TRUNDEL_ROOT/scripts/check-desktop.sh" "$tree/usr/bin" && pass "unpacked trundel-demo on the desktop" \
  || fail "unpacked trundel-demo on the desktop (see above)"

if [ "${TRUNDEL_PACKAGE_INSTALL:-0}" = 1 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    fail "TRUNDEL_PACKAGE_INSTALL=1 needs root; run it as root or install by hand: sudo apt install $deb"
  elif dpkg -i "$deb"; then
    pass "dpkg -i $deb"
    check_programs /usr/bin installed
    bash "$TRUNDEL_ROOT/scripts/check-desktop.sh" /usr/bin && pass "installed trundel-demo on the desktop" \
      || fail "installed trundel-demo on the desktop (see above)"
    if command -v man >/dev/null; then
      [ "$(man -w trundelgui 2>/dev/null)" = /usr/share/man/man1/trundelgui.1.gz ] && pass "man finds trundelgui(1)" \
        || fail "man -w trundelgui gave: $(man -w trundelgui 2>&1)"
    fi
    echo "package.sh: installed; remove it with: dpkg -r trundel"
  else
    fail "dpkg -i $deb"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "package.sh: $failures check(s) failed for $deb" >&2
  exit 1
fi
echo "package.sh: $deb is good"
