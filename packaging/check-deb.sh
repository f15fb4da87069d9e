#!/usr/bin/env bash
# Builds the Debian package from a built tree, checks the launcher, the
# software-centre description and the manual pages, installs the package
# into a scratch root with dpkg (no root privileges needed, nothing touches
# the system's package database) and runs the installed brimzel-cli.
#   packaging/check-deb.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-"$root/build"}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check-deb: $*" >&2; exit 1; }

# The package.
(cd "$build" && rm -f brimzel_*.deb && cpack -G DEB >/dev/null 2>&1) || fail "cpack failed"
deb=$(ls "$build"/brimzel_*.deb)
echo "package: $(basename "$deb")"

# Every dependency is a real package, satisfied here (the installed programs
# below run on this system's libraries).
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
IFS=',' read -ra items <<<"$depends"
for item in "${items[@]}"; do
  item=$(echo "$item" | xargs)
  name=${item%% *}
  version=$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null) || fail "dependency $name is not installed"
  if [[ $item =~ \((.*)\ (.*)\) ]]; then
    dpkg --compare-versions "$version" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" ||
      fail "dependency $item: $name is $version"
  fi
done

# Into a scratch root: its own empty package database, so the dependencies
# (checked above against this system) are not looked for there.
target="$scratch/root"
mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates"
touch "$target/var/lib/dpkg/status"
dpkg --root="$target" --force-not-root --force-depends --force-script-chrootless --log=/dev/null \
  -i "$deb" >/dev/null 2>&1 || fail "dpkg could not install $deb"
[ "$(dpkg-query --admindir="$target/var/lib/dpkg" -W -f='${Status}' brimzel)" = "install ok installed" ] ||
  fail "not installed"

share="$target/usr/share"
for file in usr/bin/Brimzel usr/bin/brimzel-cli usr/share/brimzel/Langs/Brimzel.en.lng \
  usr/share/brimzel/Langs/Brimzel.fr.lng usr/share/applications/org.brimzel.Brimzel.desktop \
  usr/share/metainfo/org.brimzel.Brimzel.metainfo.xml usr/share/icons/hicolor/scalable/apps/org.brimzel.Brimzel.svg \
  usr/share/man/man1/Brimzel.1.gz usr/share/man/man1/brimzel-cli.1.gz usr/share/bash-completion/completions/brimzel-cli \
  usr/share/zsh/vendor-completions/_brimzel-cli usr/share/fish/vendor_completions.d/brimzel-cli.fish; do
  [ -e "$target/$file" ] || fail "missing /$file"
done
[ ! -e "$target/usr/bin/freshen" ] || fail "freshen is installed: an installed Brimzel must not update itself"

desktop-file-validate "$share/applications/org.brimzel.Brimzel.desktop"
appstreamcli validate --no-net --no-color "$share/metainfo/org.brimzel.Brimzel.metainfo.xml" >/dev/null ||
  appstreamcli validate --no-net "$share/metainfo/org.brimzel.Brimzel.metainfo.xml"
for page in "$share"/man/man1/*.1.gz; do
  warnings=$(zcat "$page" | groff -man -ww -z 2>&1)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
bash -n "$share/bash-completion/completions/brimzel-cli" || fail "bash completion script"
if command -v zsh >/dev/null; then
  zsh -n "$share/zsh/vendor-completions/_brimzel-cli" || fail "zsh completion script"
fi
if command -v fish >/dev/null; then
  fish --no-execute "$share/fish/vendor_completions.d/brimzel-cli.fish" || fail "fish completion script"
fi

# The installed brimzel-cli: help, and a one-file batch whose settings come
# from the user's configuration folder (an installed copy ignores a
# configuration.xml beside the program).
cli="$target/usr/bin/brimzel-cli"
export XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch" LANG=C LC_ALL=C QT_QPA_PLATFORM=offscreen
"$cli" --help >"$scratch/help.txt" || fail "brimzel-cli --help failed"
grep -q '^Usage: brimzel-cli ' "$scratch/help.txt" || fail "brimzel-cli --help"
"$cli" --version
mkdir -p "$scratch/in" "$scratch/config/Brimzel"
cp "$here/screenshots/main-window.png" "$scratch/in/window.png"
"$cli" --no-main-config --width=320 --height=240 --suffix=_small "--output=$scratch/out" \
  "--save-config=$scratch/config/Brimzel/configuration.xml" --no-run
"$cli" --no-main-config "--output=$scratch/decoy" "--save-config=$target/usr/bin/configuration.xml" --no-run
# The summary is a diagnostic (stderr); --verbose puts the path on stdout.
summary=$("$cli" --main-config --verbose "$scratch/in/window.png" 2>&1 >"$scratch/written.txt")
echo "one-file batch: $summary"
[ "$summary" = "1 written, 0 skipped (0 existing, 0 missing), 0 failed" ] || fail "unexpected summary"
[ -s "$scratch/out/window_small.png" ] || fail "no output file"
[ "$(cat "$scratch/written.txt")" = "$scratch/out/window_small.png" ] || fail "unexpected --verbose output"
# Wrong input is an error: a missing file (1), an unknown option (2), nothing to do (2).
status=0; "$cli" -o "$scratch/out" "$scratch/in/gone.png" 2>/dev/null || status=$?
[ "$status" = 1 ] || fail "a missing file gave exit status $status"
status=0; "$cli" --outptu=x "$scratch/in" 2>/dev/null || status=$?
[ "$status" = 2 ] || fail "an unknown option gave exit status $status"
status=0; "$cli" 2>/dev/null || status=$?
[ "$status" = 2 ] || fail "no input gave exit status $status"
[ ! -e "$scratch/decoy" ] || fail "the installed copy read the configuration beside the program"
echo "check-deb: all good"
