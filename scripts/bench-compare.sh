#!/usr/bin/env bash
# The program's bench (from outside, under Xvfb) run against another revision's build, then against this tree's,
# with each figure printed side by side:
#
#   scripts/bench-compare.sh <revision> [playwright options, e.g. -g 'settings window']
#
# The other revision is checked out and built once in build/bench-<revision>/ (a git worktree); both builds are
# measured by this tree's bench cases. Reports land in build/bench-before.txt and build/bench-after.txt.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rev=$(git -C "$root" rev-parse --short "${1:?usage: $0 <revision> [playwright options]}")
shift
other="$root/build/bench-$rev"
[[ -d "$other" ]] || git -C "$root" worktree add --detach "$other" "$rev"
make -C "$other" build
make -C "$root" build
# A case that fails for one build (the older one may lose a glow) leaves the other figures of both to compare.
failed=0
TIRVEL_BIN="$other/build/tirvel_e2e" "$root/scripts/e2e.sh" -c bench.config.ts "$@" | tee "$root/build/bench-before.txt" || failed=1
TIRVEL_BIN="$root/build/tirvel_e2e" "$root/scripts/e2e.sh" -c bench.config.ts "$@" | tee "$root/build/bench-after.txt" || failed=1
node "$root/tests/e2e/bench/compare.mjs" "$root/build/bench-before.txt" "$root/build/bench-after.txt" "$rev"
exit $failed
