# Sourced by the walk-through scripts: a work folder removed on exit, machine path m, and check.
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
m=$work/m1
fail=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
    fail=1
  fi
}
