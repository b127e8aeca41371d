#!/usr/bin/env bash
# Runs every example of the manual page (its .EX/.EE blocks) and of the
# README's sections "The seven commands", "Whole archives" (with "Past one
# machine") and "Examples", each block as one script, with kavlo on PATH in a
# folder that holds the test card, a headerless dump, a folder of pictures
# and a tree of them. The manual's blocks share one folder; each README
# section gets a fresh one, so that what one section makes (a copy of the
# test card, a png folder) cannot change what another finds.
# Usage: doc_examples.sh KAVLO_DIR SOURCE_DIR
set -u
kavlo_dir=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# fixture DIR: the folder the examples run in.
fixture() {
  local dir=$1 disk side
  mkdir "$dir"
  cp "$source_dir/examples/testcard.pic" "$dir/"
  head -c 40000 /dev/urandom > "$dir/screen.dump"   # 312.5 lines of 128 bytes
  mkdir "$dir/pictures"
  cp "$source_dir/examples/testcard.pic" "$dir/pictures/a.pic"
  cp "$source_dir/examples/testcard.pic" "$dir/pictures/b.pic"
  for disk in disk1 disk2; do
    for side in side1 side2; do
      mkdir -p "$dir/disks/$disk/$side"
      cp "$source_dir/examples/testcard.pic" "$dir/disks/$disk/$side/a.pic"
    done
  done
}

# Blocks, each ended by a line holding only @@END@@.
man_blocks=$(sed -n '/^\.EX$/,/^\.EE$/{/^\.EX$/d;s/^\.EE$/@@END@@/;p}' "$source_dir/doc/kavlo.1" |
  sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\e/\\/g')
# readme_blocks HEADING: the sh blocks from the heading to the next "## ".
readme_blocks() {
  sed -n "/^$1\$/,/^## /p" "$source_dir/README.md" |
    sed -n '/^```sh$/,/^```$/{/^```sh$/d;s/^```$/@@END@@/;p}'
}

failed=0
count=0
run_blocks() {
  local source=$1 blocks=$2 dir=$3 block=""
  while IFS= read -r line; do
    if [ "$line" = "@@END@@" ]; then
      count=$((count + 1))
      if ! (cd "$dir" && PATH="$kavlo_dir:$PATH" bash -e -o pipefail -c "$block") 2>"$work/err"; then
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
fixture "$work/manual"
run_blocks "kavlo.1" "$man_blocks" "$work/manual"
section=0
for heading in "## The seven commands" "### Whole archives" "## Examples"; do
  section=$((section + 1))
  blocks=$(readme_blocks "$heading")
  if [ -z "$blocks" ]; then
    echo "README.md has no examples under '$heading'" >&2
    failed=1
    continue
  fi
  fixture "$work/readme$section"
  run_blocks "README.md, $heading" "$blocks" "$work/readme$section"
done
if [ "$count" -eq 0 ]; then
  echo "no examples found" >&2
  exit 1
fi
exit $failed
