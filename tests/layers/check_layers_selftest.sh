#!/usr/bin/env bash
# The layer check passes a tree whose includes point downward and fails one with a planted
# upward include, naming the file and the line.
#   check_layers_selftest.sh CHECK_SCRIPT
set -euo pipefail
check=${1:?usage: check_layers_selftest.sh CHECK_SCRIPT}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

mkdir -p "$tree/src/scrub" "$tree/src/providers" "$tree/src/trust" "$tree/tests/scrub"
# The ranks the real tree has.
cp "$(dirname "$check")/../../src/layers.txt" "$tree/src/"
printf '#include "platform/env.h"\n#include "scrub/field_rule.h"\n#include <string>\n' \
  > "$tree/src/scrub/ok.cc"
printf '#include "scrub/modKQScrub.h"\n#include "selection/frmPicker.h"\n' \
  > "$tree/src/providers/Picker.cc"
printf '#include "support/temp_drive.h"\n#include "scrub/record_scrub.h"\n' \
  > "$tree/tests/scrub/ok_test.cc"
if ! out=$(bash "$check" "$tree"); then
  echo "a downward tree was refused:"; echo "$out"; exit 1
fi

printf '#include "platform/env.h"\n#include "providers/Picker.h"\n' > "$tree/src/scrub/up.cc"
if out=$(bash "$check" "$tree"); then
  echo "an upward include in src/scrub/up.cc passed the check"; exit 1
fi
grep -q '^src/scrub/up.cc:2: includes providers/Picker.h' <<<"$out" || {
  echo "the check did not name the upward include:"; echo "$out"; exit 1
}
rm "$tree/src/scrub/up.cc"

printf '#include "selection/frmPicker.h"\n' > "$tree/src/trust/beside.cc"
if out=$(bash "$check" "$tree"); then
  echo "an include of a layer of the same rank (trust, selection) passed the check"; exit 1
fi
grep -q '^src/trust/beside.cc:1: includes selection/frmPicker.h: layer selection is beside trust' \
  <<<"$out" || { echo "the check did not name the include beside:"; echo "$out"; exit 1; }
rm "$tree/src/trust/beside.cc"

printf '#include "cli/cli_harness.h"\n' > "$tree/tests/scrub/up_test.cc"
if bash "$check" "$tree" >/dev/null; then
  echo "an upward include in a test passed the check"; exit 1
fi
echo "layer check: downward tree passes, upward includes and includes beside fail"
