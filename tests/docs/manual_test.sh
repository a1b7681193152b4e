#!/usr/bin/env bash
# One system's manual of pinlamp-cli against the program it describes: it
# lints clean; it names the commands and options that the program's --help
# names, no more and no fewer; its examples use only those; the exit
# statuses it lists are those --help lists; every exit status it states
# elsewhere is the one --help gives for that outcome and, where the outcome
# can be brought about here (on the virtual PC, or under Wine with no way to
# the port), the one the program gives; and it speaks of its own system only.
# A Windows program (.exe) runs under Wine, and its manual agrees with the
# README beside it in the ZIP: the same files, the same error codes.
#   manual_test.sh PAGE PROGRAM [README]
# PAGE is the man page, or, where groff is not at hand (a Wine guest), the
# text the build rendered from it with each paragraph on one line.
#   manual_test.sh --lint PAGE...
# only lints the pages.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# lint PAGE: man and mandoc say nothing.
lint() {
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$1" >/dev/null 2>"$work/lint.txt"
  mandoc -T lint "$1" >>"$work/lint.txt" 2>&1 || true
  [[ ! -s "$work/lint.txt" ]] || fail "$(basename "$1") does not lint clean: $(cat "$work/lint.txt")"
}
if [[ "$1" == --lint ]]; then
  shift
  for page in "$@"; do lint "$page"; done
  echo "manual: $# pages lint clean"
  exit 0
fi

page=$(realpath "$1") program=$(realpath "$2") readme=${3:+$(realpath "$3")}
cd "$work"

if [[ "$program" == *.exe ]]; then
  system=windows
  run() { wine "$program" "$@"; }
else
  system=linux
  run() { "$program" "$@"; }
fi
# The program's words, without Windows' line ends.
help() { run "$@" --help 2>&1 | tr -d '\r'; }

# The manual as text, each paragraph on one line.
if [[ "$page" == *.1 ]]; then
  lint "$page"
  groff -man -Tascii -P-cbou -rLL=4000n "$page" 2>groff.txt >manual.txt
  [[ ! -s groff.txt ]] || fail "groff: $(cat groff.txt)"
else
  tr -d '\r' <"$page" >manual.txt
fi
# section NAME: the lines of a section, heading left out.
section() { awk -v name="$1" '/^[A-Z]/ { inside = ($0 == name); next } inside' manual.txt; }
# A tag: seven spaces then a word; its text is indented further.
tags() { section "$1" | grep -E '^       [^ ]'; }
sorted_words() { tr ' ' '\n' | grep -v '^$' | sort -u | tr '\n' ' '; }

# --- Commands: those of --help.
help >top_help.txt
# (A row's name is two columns in; a summary broken over lines goes on further in.)
help_commands=$(awk '/^Commands:/ { inside = 1; next } /^$/ { inside = 0 } inside && /^  [^ ]/ { print $1 }' top_help.txt |
                sorted_words)
[[ -n "$help_commands" ]] || fail "--help lists no command: $(cat top_help.txt)"
# (A command's name is lower case; a paragraph on several commands is not.)
manual_commands=$(tags COMMANDS | awk '$1 ~ /^[a-z]/ { print $1 }' | sorted_words)
[[ "$manual_commands" == "$help_commands" ]] ||
  fail "the manual's commands ($manual_commands) are not --help's ($help_commands)"

# --- Options: the tool's and each command's, as their --help rows give them.
# (A row may give the short name first: "-V, --version".)
options_of_help() {
  grep -oE '^  (-[A-Za-z], )?--[a-z][a-z-]*' | grep -oE -- '--[a-z][a-z-]*' | grep -vx -- '--help' |
    sorted_words || true
}
help_options=$(options_of_help <top_help.txt)
manual_options=$(tags OPTIONS | grep -oE -- '--[a-z][a-z-]*' | grep -vx -- '--help' | sorted_words)
[[ "$manual_options" == "$help_options" ]] ||
  fail "the manual's options ($manual_options) are not --help's ($help_options)"
for command in $help_commands; do
  help "$command" >"help_$command.txt"
  grep -q "^Usage: .*$command" "help_$command.txt" || fail "$command --help: $(cat "help_$command.txt")"
  want=$(options_of_help <"help_$command.txt")
  got=$(tags COMMANDS | awk -v c="$command" '$1 == c' | grep -oE -- '--[a-z][a-z-]*' | sorted_words || true)
  [[ "$got" == "$want" ]] ||
    fail "the manual's $command takes ($got), its --help ($want)"
done

# --- Examples: a command of the tool's, and options that it or the tool takes.
examples=$(section EXAMPLES | sed 's/^ *//' | grep .)
[[ -n "$examples" ]] || fail "the manual has no examples"
while read -r example; do
  words=($example)
  [[ "${words[0]}" == pinlamp-cli ]] || fail "an example that does not start the tool: $example"
  command=""
  for word in "${words[@]:1}"; do
    [[ "$word" == -* ]] && continue
    [[ " $help_commands " == *" $word "* ]] && { command=$word; break; }
  done
  [[ -n "$command" ]] || fail "an example without a command: $example"
  for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$example"); do
    [[ " $help_options " == *" $option "* ]] || grep -q "^  $option" "help_$command.txt" ||
      fail "an example with an option neither the tool nor $command takes: $example"
  done
done <<<"$examples"

# --- Exit statuses: the list is --help's.
help_exit=$(awk '/^Exit status:/ { inside = 1 } inside' top_help.txt | tr '\n' ' ' |
            sed 's/^Exit status: *//')
[[ -n "$help_exit" ]] || fail "--help states no exit status"
listed_by_help=$(grep -oE '(^|; ?)[0-9]+ ' <<<"$help_exit" | tr -dc '0-9\n' | sorted_words)
listed_by_manual=$(tags 'EXIT STATUS' | awk '{ print $1 }' | sorted_words)
[[ "$listed_by_manual" == "$listed_by_help" ]] ||
  fail "the manual lists exit statuses $listed_by_manual, --help $listed_by_help"
# status_for OUTCOME: the status --help gives for the outcome it words so.
status_for() {
  tr ';' '\n' <<<"$help_exit" | grep -F -- "$1" | grep -oE '^ *[0-9]+' | tr -d ' '
}

# Every exit status the manual states outside that list: what brings it
# about (a pattern of the words before it), the outcome as --help words
# it, and the arguments that bring it about here ("" where they cannot:
# the test that covers it is named).
cases=(
  "finds no port|the port cannot be used|--virtual --port 0xD010 read"
  "names a port on Linux only|arguments are wrong|--port /dev/parport2 read"
  "at least one port can be used|done|--virtual list"
  "every check passes|done|--virtual selftest"
  "neither way reaches the port|the port cannot be used|read"
  "symbolic link that belongs to another user|did not do what was asked|--virtual watch --count 1 --output others-link/trace.txt"
  "value that it did not take|did not do what was asked|"   # commands_test: DeafCardTest
  "reader does not take within a second|did not do what was asked|"  # sink_test and program_test.sh
  "first write it refuses|did not do what was asked|"       # generators_test: a port that goes away
  "period not kept is said|did not do what was asked|"     # generators_test: a run held back
  "step not kept is said|did not do what was asked|"       # send_test: codes held back
  "said to be busy|the port cannot be used|"                # test-kernel.sh: a port that lp holds
  "read back what the port writes.*is refused|the port cannot be used|"  # triggers_test: a port that cannot receive
  "such as short,repeat.*ends|did not do what was asked|"  # triggers_test: an expect file
)
# (Through a file: a Wine guest may have no /dev/fd for a process substitution.)
awk '/^EXIT STATUS/ { skip = 1; next } /^[A-Z]/ { skip = 0 } !skip' manual.txt >outside_list.txt
awk '{
  line = $0
  while (match(line, /([Ee]xit status|[Ee]xits with status|exit status is) [0-9]+/)) {
    start = RSTART > 160 ? RSTART - 160 : 1
    number = substr(line, RSTART, RLENGTH); sub(/.* /, "", number)
    print number "|" substr(line, start, RSTART - start + RLENGTH + 60)
    line = substr(line, RSTART + RLENGTH)
  }
}' outside_list.txt >stated.txt
[[ -s stated.txt ]] || fail "the manual states no exit status outside its list"
checked=0 run_here=0
while IFS='|' read -r stated context; do
  known=""
  for entry in "${cases[@]}"; do
    IFS='|' read -r pattern outcome arguments <<<"$entry"
    grep -qiE -- "$pattern" <<<"$context" || continue
    known=1
    want=$(status_for "$outcome")
    [[ -n "$want" ]] || fail "--help does not word the outcome '$outcome': $help_exit"
    [[ "$stated" == "$want" ]] ||
      fail "the manual states exit status $stated where --help gives $want ($outcome): ...$context"
    if [[ -n "$arguments" ]]; then
      if [[ "$arguments" == *others-link* ]]; then
        # A link of another user, in a folder where such links are not followed.
        [[ $(id -u) -eq 0 ]] || { echo "manual: SKIPPED running '$arguments': it needs root"; break; }
        mkdir -m 1777 others-link
        ln -s "$work/elsewhere" others-link/trace.txt
        chown -h nobody others-link/trace.txt
      fi
      status=0
      run $arguments >out.txt 2>err.txt </dev/null || status=$?
      [[ $status -eq $stated ]] ||
        fail "the manual states exit status $stated for '$arguments', the program gives $status: $(tr -d '\r' <err.txt)"
      run_here=$((run_here + 1))
    fi
    break
  done
  [[ -n "$known" ]] || fail "the manual states exit status $stated where this test does not know the case: ...$context"
  checked=$((checked + 1))
done <stated.txt

# --- Its own system's words only.
if [[ $system == windows ]]; then
  # (It may say that a device path is a port on Linux only.)
  foreign='ppdev|modprobe|group lp|SIGTERM|SIGHUP|pinlamp\(1\)'
  for file in pinlamp.exe VANTORIS.SYS inpoutx64.dll inpout32.dll README.txt LPThelp.mht; do
    grep -qF "$file" manual.txt || fail "the Windows manual does not name $file"
  done
else
  foreign='inpout|VANTORIS|administrator|\.exe|\.dll|Windows error'
  grep -q ppdev manual.txt || fail "the Linux manual does not name ppdev"
fi
if [[ -n "$readme" ]]; then
  tr -d '\r' <"$readme" >readme.txt
  # The README's folder and its start-up codes.
  files=$(awk '/^What is in this folder/ { inside = 1; next } /^Where/ { inside = 0 }
               inside && /^  [^ ]/ { print $1 }' readme.txt)
  [[ -n "$files" ]] || fail "the README lists no files"
  for file in $files; do
    grep -qF "$file" manual.txt || fail "the README names $file, the manual does not"
  done
  codes_of() { grep -oE '^ {2,7}[0-9]+(, [0-9]+)*( |$)' | grep -oE '[0-9]+' | sorted_words; }
  readme_codes=$(awk '/^The start-up error box/ { inside = 1; next } /^Other codes/ { inside = 0 }
                      inside' readme.txt | codes_of)
  manual_codes=$(section 'THE WAYS TO THE PORT' | codes_of)
  [[ -n "$readme_codes" && "$manual_codes" == "$readme_codes" ]] ||
    fail "the manual explains the codes $manual_codes, the README $readme_codes"
fi
if grep -nE -- "$foreign" manual.txt >foreign.txt; then
  fail "the $system manual speaks of another system: $(cut -c1-160 foreign.txt)"
fi
echo "manual ($system): ok: $(wc -w <<<"$help_commands") commands, $checked exit statuses stated, $run_here of them run"
