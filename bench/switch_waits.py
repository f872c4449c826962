#!/usr/bin/env python3
"""Where the threads of a run went to sleep: the voluntary context switches of
a `perf record -e sched:sched_switch --call-graph dwarf` of harvix-cli, per
thread and per kind of wait, named by the first frame of our own code.

    perf record -q -m 8192 -e sched:sched_switch --call-graph dwarf,8192 -o sw.data \\
        harvix-cli get http://127.0.0.1:PORT/index.html --pace 0 --connections 5
    perf script -i sw.data -F tid,trace,ip,sym > sw.txt
    bench/switch_waits.py sw.txt

Kinds: "cond" a condition-variable wait, "lock" a mutex taken by another
thread (also the inner mutex a condition variable takes again on waking),
"poll" a wait for a socket, "other" anything else (a page fault, a file).
A switch whose thread was still runnable (preempted) is not counted.
"""
import collections
import re
import sys

LIBRARY = re.compile(r"(__|_+futex|pthread|___pthread|std::|poll|epoll|\[unknown\]|clone|start_thread|lll_|futex|"
                     r"curl|Curl|Ssl|ssl|operator )")


def frames_of(block):
    frames = []
    for line in block[1:]:
        parts = line.split(None, 1)
        if len(parts) < 2 or parts[0].startswith("ffffffff"):
            continue  # the kernel's own frames
        name = re.sub(r"\s*\(inlined\)", "", parts[1]).strip()
        frames.append(re.sub(r"\(.*", "", name)[:60])
    return frames


def kind_of(frames):
    if any("lll_lock_wait" in f or "mutex_lock" in f for f in frames):
        return "lock"
    if any("poll" in f for f in frames):
        return "poll"
    if any("cond" in f or "abstimed" in f for f in frames):
        return "cond"
    return "other"


def main(path):
    per_thread = collections.Counter()
    per_wait = collections.Counter()
    per_thread_wait = collections.Counter()

    def take(block):
        if not block:
            return
        head = re.match(r"\s*(\d+)\s", block[0])
        state = re.search(r"prev_state=(\S+)", block[0])
        if not head or not state or state.group(1).startswith("R"):
            return
        frames = frames_of(block)
        own = next((f for f in frames if not LIBRARY.match(f)), "?")
        at = frames.index(own) if own in frames else -1
        caller = frames[at + 1] if 0 <= at < len(frames) - 1 else ""
        wait = f"{kind_of(frames):5s} {own} < {caller}"
        tid = head.group(1)
        per_thread[tid] += 1
        per_wait[wait] += 1
        per_thread_wait[tid, wait] += 1

    block = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.strip():
                block.append(line.rstrip("\n"))
            else:
                take(block)
                block = []
    take(block)

    for tid, n in sorted(per_thread.items(), key=lambda x: int(x[0])):
        print(f"thread {tid}: {n}")
        for (t, wait), c in per_thread_wait.most_common():
            if t == tid and c * 50 >= n:
                print(f"  {c:8d}  {wait}")
    print("all threads:")
    for wait, c in per_wait.most_common(12):
        print(f"  {c:8d}  {wait}")
    print(f"voluntary switches: {sum(per_thread.values())}")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
