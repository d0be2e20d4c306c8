#!/usr/bin/python3
"""Reference TDR computed independently with numpy, for the core tests.

Usage: tdr_reference.py INPUT OUTDIR
INPUT: first line the velocity factor, then one point per line: frequency re im.
OUTDIR receives td.bin, step.bin, z.bin, distance.bin (float64, little-endian) and meta.txt
("peak length"). The step response is the direct convolution with N ones, the transform
numpy's inverse FFT: neither shares code or method with the program.
"""
import sys

import numpy as np

N = 16384
C = 299792458.0


def main():
    source, outdir = sys.argv[1], sys.argv[2]
    with open(source) as f:
        velocity = float(f.readline())
        rows = np.loadtxt(f, ndmin=2)
    freq, re, im = rows[:, 0], rows[:, 1], rows[:, 2]
    m = len(freq)
    n = np.arange(m)
    window = 0.42 - 0.5 * np.cos(2 * np.pi * n / (m - 1)) + 0.08 * np.cos(4 * np.pi * n / (m - 1))
    window[0] = window[-1] = 0.0  # exact at both ends
    y = window * (re + 1j * im)
    td = np.abs(np.fft.ifft(y[:N], N))
    step = np.convolve(td, np.ones(N))
    with np.errstate(divide="ignore"):
        z = 50.0 * (1 + step) / (1 - step)
    time = np.linspace(0, 1 / (freq[1] - freq[0]), N)
    distance = time * velocity * C
    peak = int(np.argmax(td))
    length = round(distance[peak] / 2, 3)
    for name, values in (("td", td), ("step", step), ("z", z), ("distance", distance)):
        values.astype("<f8").tofile(f"{outdir}/{name}.bin")
    with open(f"{outdir}/meta.txt", "w") as f:
        f.write(f"{peak} {length!r}\n")


if __name__ == "__main__":
    main()
