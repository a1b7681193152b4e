#!/usr/bin/env bash
# Checks the Debian packages that scripts/package.sh made in FOLDER: lintian,
# their files and fields, the programs and man pages unpacked, and (as root)
# a real install with apt-get (with the installed window's help menu under
# Xvfb) and a removal that leaves nothing behind.
#   tests/package/deb_test.sh FOLDER
set -euo pipefail
folder=$(cd "$1" && pwd)
source_root=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

version=$(sed -n 's/^project(pinlamp VERSION \([0-9.]*\).*/\1/p' "$source_root/CMakeLists.txt")
shopt -s nullglob
cli_debs=("$folder"/pinlamp-cli_*.deb)
gui_debs=("$folder"/pinlamp_*.deb)
shopt -u nullglob
[[ ${#cli_debs[@]} -eq 1 && ${#gui_debs[@]} -eq 1 ]] ||
  fail "want one pinlamp-cli and one pinlamp package in $folder, found: ${cli_debs[*]} ${gui_debs[*]}"
cli_deb=${cli_debs[0]}
gui_deb=${gui_debs[0]}

work=$(mktemp -d)
installed=()
cleanup() {
  if [[ ${#installed[@]} -gt 0 ]]; then
    apt-get remove -y -qq "${installed[@]}" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- lintian: no error; a warning only from the list below, each with its reason.
known_warnings=(
  # We are not uploading to Debian: there is no bug asking for the package
  # that the first changelog entry could close.
  initial-upload-closes-no-bugs
)
lintian --info "$cli_deb" "$gui_deb" >"$work/lintian.txt" 2>"$work/lintian.err" || true
if grep -q '^E: ' "$work/lintian.txt"; then
  cat "$work/lintian.txt" >&2
  fail "lintian reports errors"
fi
while read -r line; do
  tag=$(awk '{print $3}' <<<"$line")
  printf '%s\n' "${known_warnings[@]}" | grep -qxF "$tag" || fail "lintian: $line"
done < <(grep '^W: ' "$work/lintian.txt" || true)
# lintian says so when it could not read a package, with nothing on standard output.
grep -v 'running with root privileges' "$work/lintian.err" >&2 && fail "lintian could not check the packages"

# --- Files: exactly these, with Debian's owners and modes.
cli_files="./usr/bin/pinlamp-cli
./usr/share/doc/pinlamp-cli/README.Debian
./usr/share/doc/pinlamp-cli/changelog.Debian.gz
./usr/share/doc/pinlamp-cli/copyright
./usr/share/man/man1/pinlamp-cli.1.gz"
gui_files="./usr/bin/pinlamp
./usr/libexec/pinlamp/pinlamp-launch
./usr/share/applications/pinlamp.desktop
./usr/share/doc/pinlamp/README.Debian
./usr/share/doc/pinlamp/changelog.Debian.gz
./usr/share/doc/pinlamp/copyright
./usr/share/icons/hicolor/128x128/apps/pinlamp.png
./usr/share/icons/hicolor/48x48/apps/pinlamp.png
./usr/share/man/man1/pinlamp.1.gz
./usr/share/pinlamp/LPThelp.html
./usr/share/pinlamp/LPTpins.jpg"
check_contents() {
  local deb=$1 want=$2 listing
  listing=$(dpkg-deb -c "$deb")
  local files
  files=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | sort)
  [[ "$files" == "$(sort <<<"$want")" ]] ||
    fail "$(basename "$deb") holds: $(tr '\n' ' ' <<<"$files")"
  # Directories 0755, programs 0755, everything else 0644, all owned by root.
  local bad
  bad=$(awk '{
      want = ($1 ~ /^d/ || $6 ~ /^\.\/usr\/(bin|libexec)\//) ? "x" : "-"
      ok = ($2 == "root/root") &&
           (want == "x" ? substr($1, 2) == "rwxr-xr-x" : substr($1, 2) == "rw-r--r--")
      if (!ok) print $1, $2, $6
    }' <<<"$listing")
  [[ -z "$bad" ]] || fail "$(basename "$deb"): modes or owners: $bad"
}
check_contents "$cli_deb" "$cli_files"
check_contents "$gui_deb" "$gui_files"

# --- Fields: computed Depends, none on Qt for the tool, the version of CMakeLists.txt.
field() { dpkg-deb -f "$1" "$2"; }
for deb in "$cli_deb" "$gui_deb"; do
  name=$(basename "$deb")
  [[ "$(field "$deb" Version)" == "$version-"* ]] ||
    fail "$name: version $(field "$deb" Version), CMakeLists.txt says $version"
  for f in Maintainer Section Priority Description; do
    [[ -n "$(field "$deb" $f)" ]] || fail "$name has no $f"
  done
  [[ "$(field "$deb" Depends)" == *"libc6 (>="* ]] || fail "$name: Depends not computed: $(field "$deb" Depends)"
done
cli_depends=$(field "$cli_deb" Depends)
gui_depends=$(field "$gui_deb" Depends)
echo "pinlamp-cli Depends: $cli_depends"
echo "pinlamp Depends: $gui_depends"
[[ "${cli_depends,,}" != *qt* ]] || fail "pinlamp-cli depends on Qt: $cli_depends"
[[ "$gui_depends" == *libqt6widgets6* ]] || fail "pinlamp does not depend on Qt Widgets: $gui_depends"
[[ "$gui_depends" != *pinlamp-cli* ]] || fail "the window depends on pinlamp-cli, which it does not run"

# --- Unpacked: the programs run, the man pages render without a warning.
unpacked=$work/unpacked
dpkg -x "$cli_deb" "$unpacked"
dpkg -x "$gui_deb" "$unpacked"
[[ "$(readelf -d "$unpacked/usr/bin/pinlamp-cli")" != *libQt* ]] || fail "pinlamp-cli links Qt"
"$unpacked/usr/bin/pinlamp-cli" --virtual read >"$work/read.txt" ||
  fail "the unpacked pinlamp-cli --virtual read failed"
grep -q 'LPT1' "$work/read.txt" || fail "pinlamp-cli --virtual read printed: $(cat "$work/read.txt")"
[[ "$("$unpacked/usr/bin/pinlamp" --version)" == "pinlamp $version" ]] ||
  fail "the unpacked pinlamp --version: $("$unpacked/usr/bin/pinlamp" --version)"
for page in pinlamp-cli pinlamp; do
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$unpacked/usr/share/man/man1/$page.1.gz" \
    >"$work/$page.txt" 2>"$work/$page.err" || fail "man -l $page.1.gz failed: $(cat "$work/$page.err")"
  [[ ! -s "$work/$page.err" ]] || fail "man -l $page.1.gz warns: $(cat "$work/$page.err")"
  grep -q '^NAME' "$work/$page.txt" || fail "man -l $page.1.gz rendered no NAME section"
done
# Each page names every option, scenario and command that the program's --help names.
for page in pinlamp-cli pinlamp; do
  text=$(LC_ALL=C MANWIDTH=1000 man -l "$unpacked/usr/share/man/man1/$page.1.gz" 2>/dev/null)
  help=$("$unpacked/usr/bin/$page" --help)
  for word in $(grep -o -- '--[a-z0-9][a-z0-9-]*' <<<"$help"; grep -oP '^  \K[a-z0-9-]+(?=  )' <<<"$help"); do
    [[ "$text" == *"$word"* ]] || fail "$page --help names $word, its man page does not"
  done
done
for package in pinlamp-cli pinlamp; do
  readme=$unpacked/usr/share/doc/$package/README.Debian
  for advice in 'modprobe ppdev' 'adduser $USER lp' 'modprobe -r lp'; do
    grep -qF "$advice" "$readme" || fail "$package's README.Debian does not say: $advice"
  done
done

# --- Installed for real, then removed.
if [[ $(id -u) -ne 0 ]]; then
  echo "deb: SKIPPED the install with apt-get and the removal: they need root (CI runs as root)"
  echo "deb: ok"
  exit 0
fi
for package in pinlamp pinlamp-cli; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    fail "$package is installed on this machine already; remove it before this test"
  fi
done
# apt-get reads the files as its own user: they must be readable by all.
debs=$work/debs
install -d -m 0755 "$debs"
install -m 0644 "$cli_deb" "$gui_deb" "$debs/"
apt=(apt-get -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends)
installed=(pinlamp pinlamp-cli)
DEBIAN_FRONTEND=noninteractive "${apt[@]}" install "$debs/$(basename "$cli_deb")" \
  "$debs/$(basename "$gui_deb")" >"$work/apt.txt" 2>&1 || fail "apt-get install: $(cat "$work/apt.txt")"
dpkg -L pinlamp pinlamp-cli | grep '^/.' | grep -vx '/\.' | sort -u >"$work/owned.txt"
excluded=$(grep -hs '^path-exclude' /etc/dpkg/dpkg.cfg.d/* || true)
while read -r path; do
  [[ -e "$path" || -n "$excluded" ]] || fail "installed, but not there: $path"
done <"$work/owned.txt"

(cd / && pinlamp-cli --virtual read >/dev/null) || fail "the installed pinlamp-cli --virtual read failed"
if [[ -e /usr/share/man/man1/pinlamp-cli.1.gz || -z "$excluded" ]]; then
  [[ "$(man -w pinlamp-cli)" == /usr/share/man/man1/pinlamp-cli.1.gz ]] ||
    fail "man -w pinlamp-cli: $(man -w pinlamp-cli 2>&1)"
else
  echo "deb: SKIPPED man -w: dpkg here leaves out /usr/share/man ($excluded)"
fi
desktop-file-validate /usr/share/applications/pinlamp.desktop ||
  fail "the installed desktop entry is not valid"
# The installed window's help menu, from a shell and through the launcher.
bash "$source_root/tests/programs/help_menu_test.sh" /usr/bin/pinlamp /usr/share/pinlamp \
  /usr/libexec/pinlamp/pinlamp-launch || fail "the installed window's help menu"

DEBIAN_FRONTEND=noninteractive "${apt[@]}" remove pinlamp pinlamp-cli >"$work/apt.txt" 2>&1 ||
  fail "apt-get remove: $(cat "$work/apt.txt")"
installed=()
for package in pinlamp pinlamp-cli; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)
  [[ -z "$status" || "$status" == un* ]] || fail "$package is still known to dpkg after removal: $status"
done
# Every file gone; a folder left must hold another package's files.
while read -r path; do
  [[ -e "$path" || -L "$path" ]] || continue
  [[ -d "$path" && ! -L "$path" ]] || fail "left behind after removal: $path"
  if [[ -z "$(ls -A "$path")" ]] && ! dpkg -S "$path" >/dev/null 2>&1; then
    fail "an empty folder of no package left behind: $path"
  fi
done <"$work/owned.txt"
echo "deb: ok"
