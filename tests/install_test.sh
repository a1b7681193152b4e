#!/usr/bin/env bash
# Installs the build into a scratch root and checks what lands there: the
# program, the documents, a valid desktop entry, the icons and the launcher,
# and the installed window's help menu (under Xvfb).
set -euo pipefail
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
for f in usr/bin/pinlamp usr/bin/pinlamp-cli usr/share/man/man1/pinlamp-cli.1.gz usr/share/man/man1/pinlamp.1.gz \
         usr/share/pinlamp/LPThelp.html usr/share/pinlamp/LPTpins.jpg \
         usr/share/applications/pinlamp.desktop usr/libexec/pinlamp/pinlamp-launch \
         usr/share/icons/hicolor/48x48/apps/pinlamp.png \
         usr/share/icons/hicolor/128x128/apps/pinlamp.png; do
  [[ -s "$root/$f" ]] || { echo "missing: /$f"; exit 1; }
done
# Debian's notes go into the packages only.
[[ ! -e "$root/usr/share/doc" ]] || { echo "installed by hand: $(ls -R "$root/usr/share/doc")"; exit 1; }
grep -qx 'Exec=/usr/libexec/pinlamp/pinlamp-launch' "$root/usr/share/applications/pinlamp.desktop" ||
  { echo "desktop entry does not start the installed launcher"; exit 1; }
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/pinlamp.desktop"
fi
# The launcher runs the program from a folder of the user's own.
home=$(mktemp -d)
sed -e "s#/usr/share/pinlamp#$root/usr/share/pinlamp#" \
    -e "s#exec \"/usr/bin/pinlamp\"#exec \"$root/usr/bin/pinlamp\"#" \
    "$root/usr/libexec/pinlamp/pinlamp-launch" >"$home/launch"
HOME=$home XDG_DATA_HOME= sh "$home/launch" --version | grep -q '^pinlamp ' ||
  { echo "the launcher does not start the program"; exit 1; }
[[ -d "$home/.local/share/pinlamp" ]] || { echo "the launcher made no folder to run in"; exit 1; }
# The help menu finds the documents where they were installed.
chmod +x "$home/launch"
bash "$(dirname "$0")/programs/help_menu_test.sh" "$root/usr/bin/pinlamp" "$root/usr/share/pinlamp" "$home/launch"
rm -rf "$home"
echo "install: ok"
