#!/bin/sh
# Fails unless the program exports each of the four globals as a defined
# dynamic symbol. Arguments: the nm that reads the program, the program.
set -u
nm=$1
program=$2
symbols=$("$nm" -D --defined-only "$program") || exit 1
status=0
for name in uci SAVE ERROR scripts; do
  if ! printf '%s\n' "$symbols" | awk -v n="$name" '$NF == n { found = 1 } END { exit !found }'; then
    echo "not exported: $name"
    status=1
  fi
done
exit $status
