# Sourced by the test scripts: each stage's wall time, and a table of them at
# the end of a run.
#   stage NAME COMMAND...   runs COMMAND and records how long it took under NAME
#   stage_record NAME SECONDS   records a time measured by hand (a stage that
#                               ran beside others, say)
#   stages_table            prints the table and the run's total
# A script called by another's stage records into the caller's table, one
# level deeper, so the table shows where the time went inside it.
# PINLAMP_STAGES names the file the times are kept in; the outermost script
# makes it.

stages_begin() {
  if [[ -z ${PINLAMP_STAGES:-} ]]; then
    PINLAMP_STAGES=$(mktemp /tmp/pinlamp-stages-XXXXXX)
    PINLAMP_STAGES_OWNER=$$
    PINLAMP_STAGES_START=$(date +%s.%N)
    export PINLAMP_STAGES PINLAMP_STAGES_START
  fi
  export PINLAMP_STAGE_DEPTH=${PINLAMP_STAGE_DEPTH:-0}
}

# Whole seconds since START (a `date +%s.%N` reading).
_stages_since() {
  awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }'
}

stage_record() {
  printf '%s\t%s\t%s\n' "$PINLAMP_STAGE_DEPTH" "$1" "$2" >>"$PINLAMP_STAGES"
}

# The line is written before the command runs and its time filled in after,
# so that stages nested inside it come below it in the table. A command that
# fails ends the script as it would without the stage (set -e), leaving "-"
# where the time would be.
stage() {
  # Names of its own: the command runs in this function's scope, and bash
  # would show it these locals in place of its caller's variables.
  local _stage_name=$1 _stage_started _stage_line _stage_seconds
  shift
  _stage_started=$(date +%s.%N)
  _stage_line=$(($(wc -l <"$PINLAMP_STAGES") + 1))
  printf '%s\t%s\t-\n' "$PINLAMP_STAGE_DEPTH" "$_stage_name" >>"$PINLAMP_STAGES"
  PINLAMP_STAGE_DEPTH=$((PINLAMP_STAGE_DEPTH + 1))
  "$@"
  PINLAMP_STAGE_DEPTH=$((PINLAMP_STAGE_DEPTH - 1))
  _stage_seconds=$(_stages_since "$_stage_started")
  awk -v n="$_stage_line" -v s="$_stage_seconds" 'BEGIN { FS = OFS = "\t" } NR == n { $3 = s } { print }' \
    "$PINLAMP_STAGES" >"$PINLAMP_STAGES.tmp" && mv "$PINLAMP_STAGES.tmp" "$PINLAMP_STAGES"
}

# TITLE: the table, each stage indented by its depth, and the total since the
# outermost script began. Prints nothing in a script that another one called.
stages_table() {
  [[ ${PINLAMP_STAGES_OWNER:-} == "$$" ]] || return 0
  local total
  total=$(_stages_since "$PINLAMP_STAGES_START")
  {
    echo "== stages: ${1:-this run}, wall time in seconds"
    awk 'BEGIN { FS = "\t" } { printf "%-64s %6s\n", sprintf("%*s%s", 2 * $1, "", $2), $3 }' \
      "$PINLAMP_STAGES"
    printf '%-64s %6s\n' "total" "$total"
  } >&2
  if [[ -n ${PINLAMP_STAGES_TOTAL_FILE:-} ]]; then
    echo "$total" >"$PINLAMP_STAGES_TOTAL_FILE"
  fi
  rm -f "$PINLAMP_STAGES"
}
