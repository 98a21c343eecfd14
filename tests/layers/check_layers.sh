#!/usr/bin/env bash
# Fails when a source file includes a header of a higher layer.
#   check_layers.sh TOP     (TOP: the source tree, holding src/ and tests/)
# A file in src/<layer>/ may include headers of its own layer and of the layers below it; a
# test in tests/<layer>/ the same, and the shared test support (support/...). Layers of one
# rank (the two views, the command and the COM server) are beside each other, not above.
set -euo pipefail
top=${1:?usage: check_layers.sh TOP}

# Bottom to top: the same order as KARVEX_LAYERS in the top CMakeLists.txt, then what sits on
# the providers. The trust tools sit beside the selection: both use the driver, neither the other.
declare -A rank=(
  [platform]=0 [outside]=1 [fileutil]=2 [scrub]=3 [datafiles]=4 [driver]=5 [trust]=6 [selection]=6
  [providers]=7 [ui]=8 [com]=9 [cli]=9
)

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
      fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
  done < <(find "$top/$base" -type f \( -name '*.h' -o -name '*.cc' \) -print0 | sort -z)
}

check_tree src
check_tree tests
exit $status
