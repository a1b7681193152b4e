#!/usr/bin/env bash
# Every function that each program imports must be in the list, with an
# oldest Windows no newer than the oldest the builds support (Windows 7):
# a new import of a newer function fails here rather than on a user's PC.
#   import_check.sh IMPORTS_LIST PROGRAM.exe...
set -euo pipefail
list=$1
shift
oldest_supported=7
rank() {
  case "$1" in
    2000) echo 0 ;; XP) echo 1 ;; Vista) echo 2 ;; 7) echo 3 ;; 8) echo 4 ;; 8.1) echo 5 ;;
    10) echo 6 ;; 11) echo 7 ;; *) echo 99 ;;
  esac
}
objdump=x86_64-w64-mingw32-objdump # reads 32-bit and 64-bit programs alike
declare -A oldest
while read -r function dll version; do
  [[ -z "$function" || "$function" == \#* ]] && continue
  oldest["${dll,,} $function"]=$version
done <"$list"

failures=0
for program in "$@"; do
  imports=$("$objdump" -p "$program" | awk '
    /DLL Name:/ { dll = tolower($3); next }
    /^$/ { dll = "" }
    dll && $1 ~ /^[0-9a-f]+$/ && NF >= 3 { print dll, $3 }')
  [[ -n "$imports" ]] || { echo "FAIL: no imports read from $program" >&2; exit 1; }
  while read -r dll function; do
    version=${oldest["$dll $function"]:-}
    if [[ -z "$version" ]]; then
      echo "FAIL: $(basename "$program") imports $function from $dll, which $list does not" \
        "list: add it with the oldest Windows its documentation gives" >&2
      failures=$((failures + 1))
    elif (($(rank "$version") > $(rank "$oldest_supported"))); then
      echo "FAIL: $(basename "$program") imports $function from $dll, which needs Windows" \
        "$version; the builds support Windows $oldest_supported" >&2
      failures=$((failures + 1))
    fi
  done <<<"$imports"
done
((failures == 0)) || exit 1
echo "imports: every function of $# programs exists on Windows $oldest_supported"
