# Makes one system's page from a man page source that holds both systems'
# words: lines between a line `.\" [linux]` or `.\" [windows]` and a line
# `.\" [end]` are kept for that system only, and the marker lines go.
#   awk -v target=linux|windows -f man_for_system.awk SOURCE >PAGE
BEGIN {
  if (target != "linux" && target != "windows") {
    print "man_for_system: target is '" target "', not linux or windows" >"/dev/stderr"
    failed = 1
    exit 1
  }
}
/^\.\\" \[(linux|windows)\]$/ {
  if (only != "") {
    print FILENAME ":" FNR ": " $2 " inside [" only "]" >"/dev/stderr"
    failed = 1
    exit 1
  }
  only = substr($2, 2, length($2) - 2)
  next
}
/^\.\\" \[end\]$/ {
  if (only == "") {
    print FILENAME ":" FNR ": [end] without a target" >"/dev/stderr"
    failed = 1
    exit 1
  }
  only = ""
  next
}
only == "" || only == target { print }
END {
  if (!failed && only != "") {
    print FILENAME ": [" only "] is not ended" >"/dev/stderr"
    exit 1
  }
}
