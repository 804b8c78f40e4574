#!/usr/bin/env python3
"""Summary of the single runs that vhost.exe --bench-times wrote: per mode the
fastest, the median and the slowest run, and the plug-in's excess over the
floor as the median of the differences between the i-th plug-in run and the
i-th floor run of the same round (neighbours in time, so the machine's drift
cancels).

    summary.py TIMES_FILE
"""

import statistics
import sys


def main():
    runs = {"plugin": {}, "floor": {}}
    with open(sys.argv[1]) as f:
        for line in f:
            mode, round_number, us = line.split()
            runs[mode].setdefault(int(round_number), []).append(float(us))
    for mode in ("plugin", "floor"):
        all_runs = sorted(us for batch in runs[mode].values() for us in batch)
        print("single runs %-6s: %d, fastest %.1f us, median %.1f us, slowest %.1f us"
              % (mode, len(all_runs), all_runs[0], statistics.median(all_runs), all_runs[-1]))
    differences = []
    for r, batch in runs["plugin"].items():
        for p, q in zip(batch, runs["floor"].get(r, [])):
            differences.append(p - q)
    if differences:
        floor_median = statistics.median(us for batch in runs["floor"].values() for us in batch)
        d = statistics.median(differences)
        print("plugin - floor, median of %d paired runs: %+.1f us (%+.2f%% of the floor's median)"
              % (len(differences), d, 100 * d / floor_median))
    return 0


if __name__ == "__main__":
    sys.exit(main())
