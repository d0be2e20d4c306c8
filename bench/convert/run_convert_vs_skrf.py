#!/usr/bin/env python3
"""End-to-end Touchstone conversion: `tovalis-cli convert` against scikit-rf reading and writing
the same file, on a generated 2-port RI file of 1,000,000 lines (about 140 MB).

    bench/convert/run_convert_vs_skrf.py [--lines N] [--runs N] [--cli PATH] [--skip-skrf]

Prints the median wall time of each side and the ratio. scikit-rf is the Debian package
python3-scikit-rf under /usr/bin/python3.
"""
import argparse
import filecmp
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

SKRF_ROUND_TRIP = r"""
import sys, time
import numpy
numpy.complex = complex  # Debian's scikit-rf still names it
import skrf
start = time.monotonic()
network = skrf.Network(sys.argv[1])
network.write_touchstone(sys.argv[2], form="ri")
print(time.monotonic() - start)
"""


def generate(path, lines):
    rng = random.Random(1)
    with open(path, "w", encoding="ascii") as out:
        out.write("# HZ S RI R 50\n")
        chunk = []
        for i in range(lines):
            values = " ".join(repr(rng.uniform(-1.0, 1.0)) for _ in range(8))
            chunk.append(f"{50000 + i * 1500} {values}\n")
            if len(chunk) == 10000:
                out.write("".join(chunk))
                chunk = []
        out.write("".join(chunk))


def time_cli(cli, source, target):
    start = time.monotonic()
    done = subprocess.run([cli, "convert", source, target], capture_output=True, text=True)
    elapsed = time.monotonic() - start
    if done.returncode != 0:
        sys.exit(f"tovalis-cli convert failed ({done.returncode}): {done.stderr.strip()}")
    return elapsed


def time_skrf(source, target):
    # The interpreter's start and scikit-rf's import are left out: only the read and the write.
    done = subprocess.run(["/usr/bin/python3", "-c", SKRF_ROUND_TRIP, source, target], capture_output=True,
                          text=True)
    if done.returncode != 0:
        sys.exit(f"scikit-rf failed ({done.returncode}): {done.stderr.strip()}")
    return float(done.stdout.split()[-1])


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_cli = os.path.join(here, "..", "..", "build", "bench", "src", "tovalis-cli")
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--lines", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cli", default=default_cli)
    parser.add_argument("--skip-skrf", action="store_true")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "big.s2p")
        generate(source, args.lines)
        print(f"file: {args.lines} lines, {os.path.getsize(source) / 1e6:.1f} MB")
        ours = os.path.join(folder, "ours.s2p")
        cli = [time_cli(args.cli, source, ours) for _ in range(args.runs)]
        # The generator writes the shortest form, which the converter must reproduce exactly.
        same = filecmp.cmp(source, ours, shallow=False)
        print(f"tovalis-cli convert: median {statistics.median(cli):.3f} s, best {min(cli):.3f} s"
              f" (output {'identical to' if same else 'DIFFERENT from'} the input)")
        if args.skip_skrf:
            return 0
        theirs = os.path.join(folder, "theirs.s2p")
        skrf = [time_skrf(source, theirs) for _ in range(max(1, args.runs // 2))]
        print(f"scikit-rf read + write: median {statistics.median(skrf):.3f} s, best {min(skrf):.3f} s")
        print(f"ratio (median): {statistics.median(skrf) / statistics.median(cli):.1f} x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
