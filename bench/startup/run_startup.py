#!/usr/bin/env python3
"""Launch-to-first-paint time and peak memory of the main window against a bare Qt window.

Runs build/bench/bench/startup_probe in both modes, alternating, N times each, with a
scratch settings folder (so the user's settings play no part), and prints medians.

    bench/startup/run_startup.py [--runs N] [--probe PATH] [--platform offscreen|xcb]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(probe, mode, env):
    start = time.monotonic_ns()
    proc = subprocess.Popen([probe, mode], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    out = proc.stdout.read().decode()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    painted = [line.split()[1:] for line in out.splitlines() if line.startswith("painted ")]
    if proc.returncode != 0 or not painted:
        sys.exit(f"{mode}: probe failed (status {proc.returncode}): {out!r}")
    wall_ms = (int(painted[0][0]) - start) / 1e6
    cpu_ms = int(painted[0][1]) / 1e6
    return wall_ms, cpu_ms, usage.ru_maxrss / 1024.0  # MiB


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_probe = os.path.join(here, "..", "..", "build", "bench", "bench", "startup_probe")
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--probe", default=default_probe)
    parser.add_argument("--platform", default=os.environ.get("QT_QPA_PLATFORM", "offscreen"))
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, QT_QPA_PLATFORM=args.platform, HOME=home, XDG_CONFIG_HOME=home)
        results = {"bare": [], "tovalis": []}
        run_once(args.probe, "bare", env)  # warm the file cache
        run_once(args.probe, "tovalis", env)
        for _ in range(args.runs):
            for mode in results:
                results[mode].append(run_once(args.probe, mode, env))

    def median(mode, i):
        return statistics.median(v[i] for v in results[mode])

    print(f"platform {args.platform}, {args.runs} runs each, medians:")
    for mode in results:
        print(f"  {mode:8s} launch to first paint {median(mode, 0):7.1f} ms wall, {median(mode, 1):7.1f} ms CPU"
              f"   peak RSS {median(mode, 2):6.1f} MiB")
    # On a busy machine the wall time stretches with the CPU time; both ratios are shown.
    print(f"  ratio    {median('tovalis', 0) / median('bare', 0):.2f} wall, "
          f"{median('tovalis', 1) / median('bare', 1):.2f} CPU (goal: at most 1.5; memory: at most 45 MiB)")

    # A shared machine runs slower for seconds at a time; the two launches of one round run
    # back to back, so the ratio within a round is what such spells disturb least.
    def paired(i):
        return statistics.median(t[i] / b[i] for t, b in zip(results["tovalis"], results["bare"]))

    print(f"  ratio within rounds, median: {paired(0):.2f} wall, {paired(1):.2f} CPU")


if __name__ == "__main__":
    main()
