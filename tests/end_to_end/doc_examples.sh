#!/usr/bin/env bash
# Runs every example of the manual page (its .EX/.EE blocks) and of the
# README's "Examples" section, each block as one script, with kavlo on PATH
# in a folder that holds the test card and a headerless dump.
# Usage: doc_examples.sh KAVLO_DIR SOURCE_DIR
set -u
kavlo_dir=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source_dir/examples/testcard.pic" "$work/"
head -c 40000 /dev/urandom > "$work/screen.dump"   # 312.5 lines of 128 bytes
# The README's archive examples walk a tree of disks and sides.
for disk in disk1 disk2; do
  for side in side1 side2; do
    mkdir -p "$work/disks/$disk/$side"
    cp "$source_dir/examples/testcard.pic" "$work/disks/$disk/$side/a.pic"
  done
done

# Blocks, each ended by a line holding only @@END@@.
man_blocks=$(sed -n '/^\.EX$/,/^\.EE$/{/^\.EX$/d;s/^\.EE$/@@END@@/;p}' "$source_dir/doc/kavlo.1" |
  sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\e/\\/g')
readme_blocks=$( (sed -n '/^### Whole archives/,/^## /p' "$source_dir/README.md"
                  sed -n '/^## Examples/,/^## /p' "$source_dir/README.md") |
  sed -n '/^```sh$/,/^```$/{/^```sh$/d;s/^```$/@@END@@/;p}')

failed=0
count=0
run_blocks() {
  local source=$1 blocks=$2 block=""
  while IFS= read -r line; do
    if [ "$line" = "@@END@@" ]; then
      count=$((count + 1))
      if ! (cd "$work" && PATH="$kavlo_dir:$PATH" bash -e -o pipefail -c "$block") 2>"$work/err"; then
        echo "FAILED ($source):" >&2
        echo "$block" >&2
        cat "$work/err" >&2
        failed=1
      fi
      block=""
    else
      block+="$line"$'\n'
    fi
  done <<< "$blocks"
}
run_blocks "kavlo.1" "$man_blocks"
run_blocks "README.md" "$readme_blocks"
if [ "$count" -eq 0 ]; then
  echo "no examples found" >&2
  exit 1
fi
exit $failed
