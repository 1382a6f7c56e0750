#!/usr/bin/env python3
"""How busy a program's threads are while it runs: samples every thread's processor time from
/proc/<pid>/task/*/stat each INTERVAL seconds and prints, per slice, how many processors' worth
the program used and how many threads ran, then wall time, processor time, and the busy time
of each thread.

    bench/thread_timeline.py [--interval 0.1] [--quiet] -- COMMAND ARGS...
"""
import os
import subprocess
import sys
import time

TICK = os.sysconf("SC_CLK_TCK")


def read_times(pid):
    times = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return times
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                text = f.read()
        except OSError:
            continue  # the thread ended while we looked
        fields = text[text.rfind(")") + 2:].split()
        times[int(tid)] = (int(fields[11]) + int(fields[12])) / TICK
    return times


def main():
    args = sys.argv[1:]
    interval, quiet = 0.1, False
    while args and args[0] != "--":
        if args[0] == "--interval":
            interval = float(args[1])
            args = args[2:]
        elif args[0] == "--quiet":
            quiet = True
            args = args[1:]
        else:
            sys.exit(__doc__)
    command = args[1:]
    if not command:
        sys.exit(__doc__)
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    last, total, slices = {}, {}, []
    while child.poll() is None:
        now = read_times(child.pid)
        busy = sum(max(0.0, t - last.get(tid, 0.0)) for tid, t in now.items())
        running = sum(1 for tid, t in now.items() if t - last.get(tid, 0.0) > interval / 4)
        main = max(0.0, now.get(child.pid, 0.0) - last.get(child.pid, 0.0)) / interval
        slices.append((time.monotonic() - start, busy / interval, running, main))
        for tid, t in now.items():
            total[tid] = max(total.get(tid, 0.0), t)
        last = now
        time.sleep(interval)
    wall = time.monotonic() - start
    if not quiet:
        for at, cpus, running, main in slices:
            print(f"{at:6.2f} s  {cpus:4.1f} cpus  {running:2d} threads  main {main:3.1f}  " + "#" * int(round(cpus * 4)))
    cpu = sum(total.values())
    print(f"main thread {total.get(child.pid, 0.0):.2f} s")
    print(f"wall {wall:.2f} s, threads' processor time {cpu:.2f} s (= {cpu / wall:.2f} cpus), "
          f"{len(total)} threads seen, exit {child.returncode}")
    print("per thread (s): " + " ".join(f"{t:.2f}" for t in sorted(total.values(), reverse=True)))
    # The slices in which fewer than half of the processors were used.
    ncpu = len(os.sched_getaffinity(0))
    idle = sum(interval for _, c, _, _ in slices if c < ncpu / 2)
    print(f"slices below {ncpu / 2:.0f} cpus: {idle:.1f} s of {wall:.2f} s")
    return child.returncode


if __name__ == "__main__":
    sys.exit(main())
