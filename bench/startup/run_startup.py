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
    painted = [int(line.split()[1]) for line in out.splitlines() if line.startswith("painted ")]
    if proc.returncode != 0 or not painted:
        sys.exit(f"{mode}: probe failed (status {proc.returncode}): {out!r}")
    return (painted[0] - start) / 1e6, usage.ru_maxrss / 1024.0  # ms, MiB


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

    print(f"platform {args.platform}, {args.runs} runs each, medians:")
    for mode, values in results.items():
        ms = statistics.median(v[0] for v in values)
        mib = statistics.median(v[1] for v in values)
        print(f"  {mode:8s} launch to first paint {ms:7.1f} ms   peak RSS {mib:6.1f} MiB")
    ratio = statistics.median(v[0] for v in results["tovalis"]) / statistics.median(v[0] for v in results["bare"])
    print(f"  ratio    {ratio:.2f} (goal: at most 1.5; memory goal: at most 45 MiB)")


if __name__ == "__main__":
    main()
