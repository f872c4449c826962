#!/bin/bash
# Instructions (callgrind, TZipComponent::Add and what it calls) and system
# calls (strace, between the bench's two getppid markers) of the adds of
# bench_zip_batch: counts, since wall times on a shared machine are noise.
#   bench/zip_batch_counts.sh build/bench/bench_zip_batch [pages]
set -euo pipefail
bench=${1:?usage: $0 path/to/bench_zip_batch [pages]}
pages=${2:-4000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=${TMPDIR:-/dev/shm}
strace -f -o "$work/trace" "$bench" "$pages" >/dev/null
python3 - "$work/trace" <<'PY'
import collections, re, sys
lines = open(sys.argv[1]).read().splitlines()
marks = [i for i, l in enumerate(lines) if re.search(r'\bgetppid\(', l)]
inside = lines[marks[0] + 1:marks[1]]
count = collections.Counter()
for l in inside:
    m = re.match(r'\d+\s+(\w+)\(', l)  # a call's start; "<... resumed>" lines are not counted again
    if m:
        count[m.group(1)] += 1
print("system calls during the adds: %d" % sum(count.values()))
for name, n in count.most_common(12):
    print("  %-14s %d" % (name, n))
PY
valgrind --tool=callgrind --callgrind-out-file="$work/cg" --toggle-collect='TZipComponent::Add*' \
  "$bench" "$pages" >/dev/null 2>"$work/vg"
callgrind_annotate "$work/cg" 2>/dev/null | sed -n 's/^\([0-9,]*\) .*PROGRAM TOTALS.*/instructions in TZipComponent::Add: \1/p'
