#!/usr/bin/env python3
"""tovalis-cli deembed checked against scikit-rf: fixtures that are not reciprocal on both ports
removed from a device scikit-rf cascades as fixture1 ** device ** fixture2 (and from a 1-port
device behind fixture1), and the result renormalised to another reference as scikit-rf
renormalises the device; read back by scikit-rf from the file tovalis-cli writes."""
import os
import random
import subprocess
import sys
import tempfile

import numpy

numpy.complex = complex  # Debian's scikit-rf still names it; newer numpy dropped the alias
import skrf.network as rf  # noqa: E402
from skrf.frequency import Frequency  # noqa: E402

TOLERANCE = 1e-9


def random_network(frequency, rng, ports, transmission):
    """A network with random, smoothly varying parameters; the transmissions stay away from 0."""
    points = len(frequency.f)
    s = numpy.zeros((points, ports, ports), dtype=complex)
    x = numpy.linspace(0.0, 1.0, points)
    for i in range(ports):
        for j in range(ports):
            through = i != j and transmission
            size = rng.uniform(0.6, 0.9) if through else rng.uniform(0.05, 0.4)
            s[:, i, j] = size * numpy.exp(1j * (rng.uniform(-3, 3) + rng.uniform(-20, 20) * x))
    return rf.Network(frequency=frequency, s=s, z0=50)


def write(network, path):
    """The program's own form: HZ, RI, N11 N21 N12 N22."""
    with open(path, "w", encoding="ascii") as out:
        out.write("# HZ S RI R 50\n")
        for k, hz in enumerate(network.f):
            s = network.s[k]
            values = [s[0, 0]] if network.nports == 1 else [s[0, 0], s[1, 0], s[0, 1], s[1, 1]]
            out.write(" ".join([str(int(round(hz)))] + [f"{v.real!r} {v.imag!r}" for v in values]) + "\n")


def run(cli, *args):
    done = subprocess.run([cli, *args], capture_output=True, text=True, timeout=60)
    return None if done.returncode == 0 else f"status {done.returncode}: {done.stderr.strip()}"


def check(name, got_path, want, z0):
    got = rf.Network(got_path)
    if numpy.any(numpy.abs(got.z0 - z0) > 0):
        return f"{name}: written for {got.z0[0]} ohm, not {z0}"
    worst = float(numpy.max(numpy.abs(got.s - want.s)))
    return f"{name}: off by {worst:.3g} from scikit-rf" if worst > TOLERANCE else None


def main():
    if len(sys.argv) != 2:
        print("usage: deembed_skrf.py TOVALIS_CLI", file=sys.stderr)
        return 2
    cli = sys.argv[1]
    rng = random.Random(20250311)
    failures = []
    cases = 0
    frequency = Frequency(10, 3000, 151, "mhz")
    with tempfile.TemporaryDirectory() as folder:
        path = lambda name: os.path.join(folder, name)  # noqa: E731
        for z0 in (50.0, 75.0, 28.5):
            fixture1 = random_network(frequency, rng, 2, True)
            fixture2 = random_network(frequency, rng, 2, True)
            device = random_network(frequency, rng, 2, rng.random() < 0.5)
            write(fixture1, path("f1.s2p"))
            write(fixture2, path("f2.s2p"))
            write(fixture1 ** device ** fixture2, path("measured.s2p"))
            want = device.copy()
            want.renormalize(z0)
            cases += 1
            problem = run(cli, "deembed", path("measured.s2p"), path("device.s2p"), "--fixture1", path("f1.s2p"),
                          "--fixture2", path("f2.s2p"), "--z0", repr(z0))
            failures.append(f"two-port at {z0} ohm: {problem}" if problem else
                            check(f"two-port at {z0} ohm", path("device.s2p"), want, z0))

            load = random_network(frequency, rng, 1, False)
            write(fixture1 ** load, path("measured.s1p"))
            want = load.copy()
            want.renormalize(z0)
            cases += 1
            problem = run(cli, "deembed", path("measured.s1p"), path("load.s1p"), "--fixture1", path("f1.s2p"),
                          "--z0", repr(z0))
            failures.append(f"one-port at {z0} ohm: {problem}" if problem else
                            check(f"one-port at {z0} ohm", path("load.s1p"), want, z0))
    failures = [f for f in failures if f]
    for problem in failures:
        print("FAILED", problem)
    print(f"{cases - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
