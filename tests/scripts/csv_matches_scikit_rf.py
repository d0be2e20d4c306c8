#!/usr/bin/env python3
"""tovalis-cli's CSV tables against scikit-rf's reading of the same Touchstone files.

Every file is converted with `tovalis-cli convert IN OUT.csv` (in a German locale, whose decimal
comma must not leak into the table) and each column is compared with what scikit-rf derives
from its own reading of IN: S11 and S21 as complex numbers, in dB and degrees, the impedance
and the VSWR. Cells the table leaves empty must be the points where the quantity is undefined.

Environment: TOVALIS_CLI (the executable), TOVALIS_TEST_DATA (the fixtures folder).
"""
import csv
import math
import os
import random
import subprocess
import tempfile
import unittest
import warnings

import numpy

numpy.complex = complex  # scikit-rf 0.15 still names it; numpy 1.24 dropped the alias
import skrf  # noqa: E402

CLI = os.environ["TOVALIS_CLI"]
DATA = os.environ["TOVALIS_TEST_DATA"]
ONE_PORT = ["Frequency (Hz)", "Re S11", "Im S11", "|S11| (dB)", "S11 phase (deg)", "R (ohm)", "X (ohm)", "VSWR"]
TWO_PORT = ONE_PORT + ["Re S21", "Im S21", "|S21| (dB)", "S21 phase (deg)"]


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="ascii") as f:
        f.write(text)
    return path


def generated_files(folder):
    """Touchstone files in every value format, with the values whose columns are special."""
    rng = random.Random(18)
    files = []
    # 1-port, magnitude/angle in GHz: ordinary reflections and magnitudes near 1.
    lines = ["! generated", "# GHz S MA R 50"]
    for i in range(200):
        mag = rng.choice([rng.random(), 1 - 10 ** -rng.randint(3, 12), rng.random() * 1e-6])
        lines.append(f"{0.1 + i * 0.005:.3f} {mag!r} {rng.uniform(-180, 180)!r}")
    files.append(write(folder, "ma.s1p", "\n".join(lines) + "\n"))
    # 1-port, real/imaginary in Hz: the ideal standards, pure reactances, a point beyond |S| = 1.
    special = [(0, 0), (1, 0), (-1, 0), (0, 1), (0, -1), (0.5, 0), (1.2, 0.3), (1e-300, -1e-300), (0.999999, 0)]
    lines = ["# HZ S RI R 50"] + [f"{1000000 + 1000 * i} {re!r} {im!r}" for i, (re, im) in enumerate(special)]
    files.append(write(folder, "standards.s1p", "\n".join(lines) + "\n"))
    # 2-port, real/imaginary in MHz, with a transmission of exactly zero.
    lines = ["# MHz S RI R 50"]
    for i in range(150):
        s11 = complex(rng.uniform(-0.9, 0.9), rng.uniform(-0.5, 0.5))
        s21 = 0j if i == 7 else complex(rng.gauss(0, 0.3), rng.gauss(0, 0.3))
        s12, s22 = complex(rng.random(), 0), complex(0, rng.random())
        values = " ".join(f"{v.real!r} {v.imag!r}" for v in (s11, s21, s12, s22))
        lines.append(f"{1 + i * 0.25} {values}")
    files.append(write(folder, "ri.s2p", "\n".join(lines) + "\n"))
    return files


def german_environment():
    env = dict(os.environ, LANG="de_DE.UTF-8", LC_ALL="de_DE.UTF-8")
    return env


def cell(text):
    return None if text == "" else float(text)


class CsvMatchesScikitRf(unittest.TestCase):
    def convert(self, path, folder):
        out = os.path.join(folder, os.path.basename(path) + ".csv")
        run = subprocess.run([CLI, "convert", path, out], env=german_environment(), capture_output=True, text=True,
                             timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(out, newline="", encoding="ascii") as f:
            return list(csv.reader(f))

    def close(self, ours, theirs, what, rel=1e-12, abs_=1e-15):
        self.assertIsNotNone(ours, f"{what}: empty cell where scikit-rf has {theirs}")
        if math.isinf(theirs):
            self.assertEqual(ours, theirs, what)
        else:
            self.assertTrue(math.isclose(ours, theirs, rel_tol=rel, abs_tol=abs_), f"{what}: {ours!r} != {theirs!r}")

    def compare(self, path, rows):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # scikit-rf divides by zero at the special points
            net = skrf.Network(path)
        two_port = net.nports == 2
        self.assertEqual(rows[0], TWO_PORT if two_port else ONE_PORT)
        body = [[cell(c) for c in row] for row in rows[1:]]
        self.assertEqual(len(body), len(net.f))
        s11 = net.s[:, 0, 0]
        for i, row in enumerate(body):
            what = f"{os.path.basename(path)} row {i + 1}"
            self.assertEqual(len(row), len(rows[0]), what)
            self.assertEqual(row[0], round(net.f[i]), what)
            self.compare_parameter(row[1:5], s11[i], i, net.s_db[:, 0, 0], net.s_deg[:, 0, 0], what + " S11")
            self.compare_impedance(row[5], row[6], net, i, what)
            mag = abs(s11[i])
            if mag < 1:
                # Near |S11| = 1 the ratio magnifies the last bits of |S11| by 1 / (1 - |S11|).
                self.close(row[7], float(net.s_vswr[i, 0, 0]), what + " VSWR", rel=1e-13 + 1e-15 / (1 - mag))
            else:
                self.assertEqual(row[7], math.inf, what + " VSWR from |S11| = 1 on")
            if two_port:
                self.compare_parameter(row[8:12], net.s[i, 1, 0], i, net.s_db[:, 1, 0], net.s_deg[:, 1, 0],
                                       what + " S21")

    def compare_parameter(self, cells, value, i, db, deg, what):
        re, im, ours_db, ours_deg = cells
        self.close(re, value.real, what + " re")
        self.close(im, value.imag, what + " im")
        if value == 0:
            self.assertEqual(ours_db, -math.inf, what + " dB")
            self.assertIsNone(ours_deg, what + " phase of a zero")
        else:
            self.close(ours_db, float(db[i]), what + " dB", rel=1e-12, abs_=1e-12)
            self.close(ours_deg, float(deg[i]), what + " phase", abs_=1e-9)

    def compare_impedance(self, r, x, net, i, what):
        if net.s[i, 0, 0] == 1:
            self.assertEqual(r, math.inf, what + " R of an open")
            self.assertIsNone(x, what + " X of an open")
            return
        # scikit-rf inverts (1 - S11) for the whole network, so it reads the point on its own.
        z = net.s11[i].z[0, 0, 0]
        # As for the VSWR, the impedance near S11 = 1 magnifies the last bits of S11; and
        # scikit-rf nudges singular matrices, which leaves some 1e-11 ohms where the answer is 0.
        tolerance = (1e-13 + 1e-15 / abs(1 - net.s[i, 0, 0])) * abs(z) + 1e-9
        self.close(r, z.real, what + " R", rel=0, abs_=tolerance)
        self.close(x, z.imag, what + " X", rel=0, abs_=tolerance)

    def test_every_file_matches(self):
        with tempfile.TemporaryDirectory() as folder:
            paths = [os.path.join(DATA, "filter_db.s2p")] + generated_files(folder)
            for path in paths:
                with self.subTest(file=os.path.basename(path)):
                    self.compare(path, self.convert(path, folder))

    def test_locale_is_really_german(self):
        """Without this the German run above could not catch a decimal comma."""
        probe = subprocess.run(["printf", "%.1f", "0.5"], env=german_environment(), capture_output=True, text=True)
        if probe.stdout != "0,5":
            self.skipTest("de_DE.UTF-8 is not installed here (scripts/install-deps generates it)")


if __name__ == "__main__":
    unittest.main()
