#!/usr/bin/env bash
# Fails when a source file includes a header of a higher layer.
#   check_layers.sh TOP     (TOP: the source tree, holding src/ and tests/)
# A file in src/<layer>/ may include headers of its own layer and of the layers below it; a
# test in tests/<layer>/ the same, and the shared test support (support/...). The ranks are
# src/layers.txt's; layers of one rank are beside each other, neither above the other.
set -euo pipefail
top=${1:?usage: check_layers.sh TOP}

# The ranks of src/layers.txt, bottom to top: one rank a line, after its kind.
declare -A rank=()
ranks=0
while read -r kind layers; do
  case $kind in library | host) ;; *) continue ;; esac
  for layer in $layers; do rank[$layer]=$ranks; done
  ranks=$((ranks + 1))
done < "$top/src/layers.txt"
((ranks > 0)) || { echo "src/layers.txt names no layer"; exit 1; }

status=0
check_tree() {
  local base=$1 file layer own inc target line
  [ -d "$top/$base" ] || return 0
  while IFS= read -r -d '' file; do
    layer=${file#"$top/$base/"}
    layer=${layer%%/*}
    [ -n "${rank[$layer]+x}" ] || continue
    own=${rank[$layer]}
    while IFS=: read -r line inc; do
      inc=${inc#*\"}
      inc=${inc%%\"*}
      [[ $inc == */* ]] || continue  # a header beside the file
      target=${inc%%/*}
      if [[ $base == tests && $target == support ]]; then continue; fi
      if [ -z "${rank[$target]+x}" ]; then
        echo "${file#"$top/"}:$line: includes $inc, which belongs to no layer"
        status=1
      elif ((rank[$target] > own)); then
        echo "${file#"$top/"}:$line: includes $inc: layer $target is above $layer"
        status=1
      elif ((rank[$target] == own)) && [[ $target != "$layer" ]]; then
        echo "${file#"$top/"}:$line: includes $inc: layer $target is beside $layer"
        status=1
      fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
  done < <(find "$top/$base" -type f \( -name '*.h' -o -name '*.cc' \) -print0 | sort -z)
}

check_tree src
check_tree tests
exit $status
