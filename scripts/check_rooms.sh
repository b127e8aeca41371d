#!/usr/bin/env bash
# Fails when a file in src/ includes from a room above its own, or names a
# header of ours without its room. The rooms, lowest first: each may include
# from its own and those before it, never from one after it. The library's
# room stands beside the program's: it may include picture/ and formats/
# (and <kavlo.h>), and nothing includes it.
set -eu
cd "$(dirname "$0")/.."
rooms=(picture formats io commands cli)
library_rank=1  # as formats/, for what it may include
rank() {
  local i
  [ "$1" = library ] && { echo "$library_rank"; return; }
  for i in "${!rooms[@]}"; do [ "${rooms[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo -1
}
faults=0
for file in src/*/*; do
  room=${file#src/}; room=${room%%/*}
  own=$(rank "$room")
  if [ "$own" -lt 0 ]; then
    echo "$file: in src/$room/, which is not a room (${rooms[*]})"
    faults=$((faults + 1))
    continue
  fi
  while IFS=: read -r line included; do
    target=${included%%/*}
    if [ "$target" = "$included" ]; then
      echo "$file:$line: #include \"$included\" names no room"
      faults=$((faults + 1))
    elif [ "$(rank "$target")" -lt 0 ]; then
      echo "$file:$line: #include \"$included\": $target is not a room"
      faults=$((faults + 1))
    elif [ "$target" = library ] && [ "$room" != library ]; then
      echo "$file:$line: #include \"$included\": nothing outside src/library/ includes it"
      faults=$((faults + 1))
    elif [ "$(rank "$target")" -gt "$own" ]; then
      echo "$file:$line: #include \"$included\" reaches up from $room to $target"
      faults=$((faults + 1))
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
           sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/')
done
if [ "$faults" -ne 0 ]; then
  echo "check_rooms: $faults include(s) break the rooms' order: ${rooms[*]}" >&2
  exit 1
fi
echo "check_rooms: every include runs down: ${rooms[*]}; library beside io"
