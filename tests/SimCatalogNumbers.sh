#!/bin/bash
# The simulator takes its service numbers from the message catalogs
# (tools/sim/SimCatalog.h), as the libraries do: no number of a request,
# reply or notification is written out in its sources. Argument: the
# simulator's source folder.
set -u
dir=${1:?the simulator source folder}
patterns=(
  'Reply\(s, [0-9]'
  'ReplyList<[^>]*>\(s, [0-9]'
  'Begin\([1-9]'
  'case [0-9]+:'
  'serviceNo == [1-9]'
  'PublishRecord\([^,]*, [0-9]'
  'FindPos\([0-9]'
)
found=0
for p in "${patterns[@]}"; do
  if grep -nE "$p" "$dir"/*.cpp "$dir"/*.h; then found=1; fi
done
if [ "$found" -ne 0 ]; then
  echo "service numbers written out above: name them from the catalogs (SimCatalog.h)" >&2
  exit 1
fi
echo "no service number written out"
