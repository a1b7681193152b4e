# Sourced by the scripts that run pinlamp-cli from outside: the program
# ($1), a scratch folder to work in, and the checks they share.
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }

# expect_status WANT ARGS...: runs the program, its output in out.txt and
# err.txt, and fails unless it exits with WANT.
expect_status() {
  local want=$1; shift
  local status=0
  "$program" "$@" >out.txt 2>err.txt || status=$?
  [[ $status -eq $want ]] || fail "$* gave status $status, not $want: $(cat err.txt)"
}
