#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the two Debian packages (brimzel-cli, the batch tool; brimzel, the
# window, which depends on it) the way a distribution would: the programs
# compiled with dpkg-buildflags' hardening flags, in a build folder of their
# own. Then lintian (no error, no warning, no missing hardening), the
# launcher, the software-centre description, the manual pages, the versions
# and dates the files carry; installs the packages into scratch roots with
# dpkg (no root privileges needed, nothing touches the system's package
# database): brimzel-cli alone, as on a server, and both; and runs them.
#   packaging/check-deb.sh [BUILD_DIR]     (default: build-deb)
# BRIMZEL_JOBS sets the build's parallel jobs (default: all processors).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-"$root/build-deb"}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check-deb: $*" >&2; exit 1; }

# The package build: release flags plus the distribution's, no tests.
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMZEL_DPKG_BUILDFLAGS=ON \
  -DBRIMZEL_BUILD_TESTS=OFF -DBRIMZEL_BUILD_BENCH=OFF >"$scratch/configure.log" ||
  { cat "$scratch/configure.log" >&2; fail "configuration failed"; }
cmake --build "$build" -j "${BRIMZEL_JOBS:-$(nproc)}" >"$scratch/build.log" ||
  { tail -n 40 "$scratch/build.log" >&2; fail "build failed"; }

# The packages.
(cd "$build" && rm -f ./*.deb && cpack -G DEB >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
version=$(sed -n 's/^project(Brimzel VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
arch=$(dpkg --print-architecture)
cli_deb="$build/brimzel-cli_${version}_${arch}.deb"
window_deb="$build/brimzel_${version}_${arch}.deb"
[ -f "$cli_deb" ] && [ -f "$window_deb" ] || fail "expected $(basename "$cli_deb") and $(basename "$window_deb"): $(ls "$build"/*.deb)"
[ "$(ls "$build"/*.deb | wc -l)" = 2 ] || fail "more packages than brimzel and brimzel-cli: $(ls "$build"/*.deb)"
echo "packages:"
for deb in "$cli_deb" "$window_deb"; do
  printf '  %-34s %8s bytes, installed %6s KiB\n' "$(basename "$deb")" "$(stat -c %s "$deb")" \
    "$(dpkg-deb -f "$deb" Installed-Size)"
done

# Every dependency is a real package, satisfied here (the installed programs
# below run on this system's libraries), except brimzel-cli of this build.
for deb in "$cli_deb" "$window_deb"; do
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "$(dpkg-deb -f "$deb" Package) Depends: $depends"
  IFS=',' read -ra items <<<"$depends"
  for item in "${items[@]}"; do
    item=$(echo "$item" | xargs)
    name=${item%% *}
    if [ "$name" = brimzel-cli ]; then
      [ "$item" = "brimzel-cli (= $version)" ] || fail "brimzel depends on $item, not this build's brimzel-cli"
      continue
    fi
    installed=$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null) || fail "dependency $name is not installed"
    if [[ $item =~ \((.*)\ (.*)\) ]]; then
      dpkg --compare-versions "$installed" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" ||
        fail "dependency $item: $name is $installed"
    fi
  done
done
# The batch tool needs no widget toolkit: a server installs it without one.
! grep -qi widgets <<<"$(dpkg-deb -f "$cli_deb" Depends)" || fail "brimzel-cli depends on a widget library"
grep -q "brimzel-cli (= $version)" <<<"$(dpkg-deb -f "$window_deb" Depends)" || fail "brimzel does not depend on brimzel-cli"

# lintian: nothing at all of error or warning level, and no hardening left out.
lintian --display-info --tag-display-limit 0 "$cli_deb" "$window_deb" 2>/dev/null >"$scratch/lintian.txt" || true
grep -E '^[EW]: |hardening-' "$scratch/lintian.txt" >"$scratch/lintian-bad.txt" || true
if [ -s "$scratch/lintian-bad.txt" ]; then
  cat "$scratch/lintian-bad.txt" >&2
  fail "lintian found the above"
fi
echo "lintian: no errors, no warnings, every hardening feature"

# Into scratch roots, each with its own empty package database, so the
# dependencies (checked above against this system) are not looked for there.
install_root() { # target, packages...
  local target=$1
  shift
  mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates"
  touch "$target/var/lib/dpkg/status"
  dpkg --root="$target" --force-not-root --force-depends --force-script-chrootless --log=/dev/null \
    -i "$@" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg could not install $*"; }
}
server="$scratch/server"
install_root "$server" "$cli_deb"
target="$scratch/root"
install_root "$target" "$cli_deb" "$window_deb"
for package in brimzel-cli brimzel; do
  [ "$(dpkg-query --admindir="$target/var/lib/dpkg" -W -f='${Status}' $package)" = "install ok installed" ] ||
    fail "$package not installed"
done

# What each package holds.
for file in usr/bin/brimzel-cli usr/share/brimzel/Langs/Brimzel.en.lng usr/share/brimzel/Langs/Brimzel.fr.lng \
  usr/share/man/man1/brimzel-cli.1.gz usr/share/bash-completion/completions/brimzel-cli \
  usr/share/zsh/vendor-completions/_brimzel-cli usr/share/fish/vendor_completions.d/brimzel-cli.fish \
  usr/share/doc/brimzel-cli/copyright usr/share/doc/brimzel-cli/changelog.gz; do
  [ -e "$server/$file" ] || fail "brimzel-cli lacks /$file"
done
for file in usr/bin/brimzel usr/bin/Brimzel usr/share/applications/org.brimzel.Brimzel.desktop \
  usr/share/metainfo/org.brimzel.Brimzel.metainfo.xml usr/share/icons/hicolor/scalable/apps/org.brimzel.Brimzel.svg \
  usr/share/man/man1/brimzel.1.gz usr/share/man/man1/Brimzel.1.gz usr/share/doc/brimzel/copyright \
  usr/share/doc/brimzel/changelog.gz; do
  [ -e "$target/$file" ] || fail "missing /$file"
  [ ! -e "$server/$file" ] || fail "brimzel-cli holds /$file, which belongs to the desktop program"
done
[ "$(readlink "$target/usr/bin/Brimzel")" = brimzel ] || fail "/usr/bin/Brimzel is not a link to brimzel"
[ "$(readlink "$target/usr/share/man/man1/Brimzel.1.gz")" = brimzel.1.gz ] || fail "Brimzel(1) is not brimzel(1)"
[ ! -e "$target/usr/bin/freshen" ] || fail "freshen is installed: an installed Brimzel must not update itself"
cmp -s "$here/copyright" "$target/usr/share/doc/brimzel/copyright" || fail "copyright file"

# The programs as built for a distribution: every hardening feature.
for program in "$target/usr/bin/brimzel" "$target/usr/bin/brimzel-cli"; do
  name=$(basename "$program")
  # Read whole first: grep -q ending a pipe early would fail it under pipefail.
  dynamic=$(readelf -d "$program")
  segments=$(readelf -lW "$program")
  symbols=$(readelf -sW --dyn-syms "$program")
  grep -Eq 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || fail "$name: not bound at start (-z now)"
  grep -q GNU_RELRO <<<"$segments" || fail "$name: no read-only relocations (-z relro)"
  grep -q __stack_chk_fail <<<"$symbols" || fail "$name: no stack protector"
  grep -Eq '__[a-z_]+_chk@' <<<"$symbols" || fail "$name: no fortified functions"
done
echo "brimzel-cli links: $(readelf -d "$target/usr/bin/brimzel-cli" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | tr '\n' ' ')"

# Versions and dates agree: package, changelog, software-centre release,
# manual pages.
[ "$(dpkg-parsechangelog -l "$here/changelog" -S Version)" = "$version" ] || fail "changelog is not at $version"
changelog_day=$(date -u -d "$(dpkg-parsechangelog -l "$here/changelog" -S Date)" +%Y-%m-%d)
release=$(grep -o '<release version="[^"]*" date="[^"]*"' "$here/org.brimzel.Brimzel.metainfo.xml" | head -n 1)
[ "$release" = "<release version=\"$version\" date=\"$changelog_day\"" ] ||
  fail "metainfo's latest release ($release) is not $version of $changelog_day"
zcat "$target/usr/share/doc/brimzel/changelog.gz" | cmp -s - "$here/changelog" || fail "installed changelog"

# The launcher, the description and the manual pages.
share="$target/usr/share"
desktop-file-validate "$share/applications/org.brimzel.Brimzel.desktop"
grep -qx 'Exec=brimzel %F' "$share/applications/org.brimzel.Brimzel.desktop" || fail "launcher runs another program"
appstreamcli validate --no-net --no-color "$share/metainfo/org.brimzel.Brimzel.metainfo.xml" >/dev/null ||
  appstreamcli validate --no-net "$share/metainfo/org.brimzel.Brimzel.metainfo.xml"
for page in "$share/man/man1/brimzel.1.gz" "$share/man/man1/brimzel-cli.1.gz"; do
  name=$(basename "$page" .1.gz)
  roff=$(zcat "$page")
  warnings=$(groff -man -ww -z 2>&1 <<<"$roff")
  [ -z "$warnings" ] || fail "$name(1): $warnings"
  grep -q "^\.TH ${name^^} 1 \"$changelog_day\" \"Brimzel $version\"" <<<"$roff" || fail "$name(1): title line"
  for section in ENVIRONMENT FILES "SEE ALSO"; do
    grep -qx ".SH \"$section\"" <<<"$roff" || fail "$name(1) has no $section section"
  done
done
bash -n "$share/bash-completion/completions/brimzel-cli" || fail "bash completion script"
if command -v zsh >/dev/null; then
  zsh -n "$share/zsh/vendor-completions/_brimzel-cli" || fail "zsh completion script"
fi
if command -v fish >/dev/null; then
  fish --no-execute "$share/fish/vendor_completions.d/brimzel-cli.fish" || fail "fish completion script"
fi

# The installed programs: --version under both names of the window (no
# display needed), help, and a one-file batch with brimzel-cli alone whose
# settings come from the user's configuration folder (an installed copy
# ignores a configuration.xml beside the program).
export XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch" LANG=C LC_ALL=C
unset DISPLAY WAYLAND_DISPLAY
for program in brimzel Brimzel; do
  "$target/usr/bin/$program" --version >"$scratch/version.txt" || fail "$program --version failed"
  [ "$(head -n 2 "$scratch/version.txt")" = "Brimzel $version
License GPL-3.0-or-later: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>." ] ||
    fail "$program --version: $(cat "$scratch/version.txt")"
done
cli="$server/usr/bin/brimzel-cli"
"$cli" --help >"$scratch/help.txt" || fail "brimzel-cli --help failed"
grep -q '^Usage: brimzel-cli ' "$scratch/help.txt" || fail "brimzel-cli --help"
"$cli" --version
grep -qx 'License GPL-3.0-or-later: .*' <<<"$("$cli" --version)" || fail "brimzel-cli --version names no licence"
mkdir -p "$scratch/in" "$scratch/config/Brimzel"
cp "$here/screenshots/main-window.png" "$scratch/in/window.png"
"$cli" --no-main-config --width=320 --height=240 --suffix=_small "--output=$scratch/out" \
  "--save-config=$scratch/config/Brimzel/configuration.xml" --no-run
"$cli" --no-main-config "--output=$scratch/decoy" "--save-config=$server/usr/bin/configuration.xml" --no-run
# The summary is a diagnostic (stderr); --verbose puts the path on stdout.
summary=$("$cli" --main-config --verbose "$scratch/in/window.png" 2>&1 >"$scratch/written.txt")
echo "one-file batch: $summary"
[ "$summary" = "1 written, 0 skipped (0 existing, 0 missing), 0 failed" ] || fail "unexpected summary"
[ -s "$scratch/out/window_small.png" ] || fail "no output file"
[ "$(cat "$scratch/written.txt")" = "$scratch/out/window_small.png" ] || fail "unexpected --verbose output"
# A text watermark: the drawing library the installed program loads on demand.
summary=$("$cli" --no-main-config --watermark-text=Brimzel --suffix=_marked "--output=$scratch/out" \
  "$scratch/in/window.png" 2>&1) || fail "a text watermark failed: $summary"
[ -s "$scratch/out/window_marked.png" ] || fail "no watermarked output"
# Wrong input is an error: a missing file (1), an unknown option (2), nothing to do (2).
status=0; "$cli" -o "$scratch/out" "$scratch/in/gone.png" 2>/dev/null || status=$?
[ "$status" = 1 ] || fail "a missing file gave exit status $status"
status=0; "$cli" --outptu=x "$scratch/in" 2>/dev/null || status=$?
[ "$status" = 2 ] || fail "an unknown option gave exit status $status"
status=0; "$cli" 2>/dev/null || status=$?
[ "$status" = 2 ] || fail "no input gave exit status $status"
[ ! -e "$scratch/decoy" ] || fail "the installed copy read the configuration beside the program"
echo "check-deb: all good"
