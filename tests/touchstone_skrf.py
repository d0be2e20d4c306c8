#!/usr/bin/env python3
"""tovalis-cli convert checked against scikit-rf: S data of other references renormalised, and
Z and Y data (normalised to R, as Touchstone 1.x writes them) converted to S at 50 ohms, for
1-port and 2-port files in every value format."""
import math
import os
import random
import subprocess
import sys
import tempfile

import numpy

numpy.complex = complex  # Debian's scikit-rf still names it; newer numpy dropped the alias
import skrf.network as rf  # noqa: E402

TOLERANCE = 1e-11


def random_values(parameter, rng):
    """One complex value of the kind a file of that parameter holds."""
    if parameter == "S":
        return complex(rng.uniform(-0.6, 0.6), rng.uniform(-0.6, 0.6))
    # Normalised Z or Y with a positive real part, so every network has S parameters.
    return complex(rng.uniform(0.2, 3.0), rng.uniform(-2.0, 2.0))


def as_text(value, fmt):
    if fmt == "RI":
        return [value.real, value.imag]
    magnitude = abs(value)
    angle = math.degrees(math.atan2(value.imag, value.real))
    if fmt == "MA":
        return [magnitude, angle]
    return [20 * math.log10(magnitude), angle]


def read_back(text, fmt):
    """What the program reads from the written numbers (mirrors its formulas)."""
    a, b = text
    if fmt == "RI":
        return complex(a, b)
    magnitude = a if fmt == "MA" else 10 ** (a / 20)
    radians = b * (math.pi / 180)
    return complex(magnitude * math.cos(radians), magnitude * math.sin(radians))


def expected_s(parameter, r, matrix):
    """S at 50 ohms by scikit-rf, for a (points, n, n) array of the file's values."""
    n = matrix.shape[1]
    if parameter == "S":
        return rf.renormalize_s(matrix, [r] * n, [50.0] * n)
    if parameter == "Z":
        return rf.z2s(matrix * r, 50.0)
    return rf.y2s(matrix / r, 50.0)


def run_case(cli, folder, ports, parameter, r, fmt, rng):
    points = 7
    name = f"{parameter}{ports}_{fmt}_R{r}".replace(".", "p")
    source = os.path.join(folder, name + (".s1p" if ports == 1 else ".s2p"))
    target = os.path.join(folder, name + "_out" + (".s1p" if ports == 1 else ".s2p"))
    frequencies = [1.5 + 0.25 * k for k in range(points)]  # MHz
    matrix = numpy.zeros((points, ports, ports), dtype=complex)
    lines = [f"! {name}", f"# MHz {parameter} {fmt} R {r}"]
    for k, f in enumerate(frequencies):
        fields = [repr(f)]
        # Touchstone 1.x order: N11, then N21, N12, N22 for a 2-port.
        order = [(0, 0)] if ports == 1 else [(0, 0), (1, 0), (0, 1), (1, 1)]
        for i, j in order:
            numbers = as_text(random_values(parameter, rng), fmt)
            fields += [repr(x) for x in numbers]
            matrix[k, i, j] = read_back(numbers, fmt)
        lines.append(" ".join(fields))
    with open(source, "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")

    done = subprocess.run([cli, "convert", source, target], capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        return f"{name}: status {done.returncode}: {done.stderr.strip()}"
    with open(target, encoding="ascii") as written:
        rows = [line.split() for line in written if line.strip() and line[0] not in "!#"]
    if len(rows) != points:
        return f"{name}: {len(rows)} lines written for {points} points"

    want = expected_s(parameter, r, matrix)
    worst = 0.0
    for k, row in enumerate(rows):
        try:
            hz = int(row[0])
            values = [complex(float(row[1 + 2 * m]), float(row[2 + 2 * m])) for m in range(len(row) // 2)]
        except ValueError:
            return f"{name}: unreadable line {' '.join(row)}"
        if hz != round(frequencies[k] * 1e6) or len(values) != ports * ports:
            return f"{name}: line {' '.join(row)} for {frequencies[k]} MHz"
        got = numpy.array([[values[0], values[2]], [values[1], values[3]]]) if ports == 2 else numpy.array(
            [[values[0]]]
        )
        worst = max(worst, float(numpy.max(numpy.abs(got - want[k]))))
    if worst > TOLERANCE:
        return f"{name}: off by {worst:.3g} from scikit-rf"
    return None


def main():
    if len(sys.argv) != 2:
        print("usage: touchstone_skrf.py TOVALIS_CLI", file=sys.stderr)
        return 2
    cli = sys.argv[1]
    rng = random.Random(20240612)
    failures = []
    cases = 0
    with tempfile.TemporaryDirectory() as folder:
        for ports in (1, 2):
            for parameter, references in (("S", (75, 0.5, 50, 1000)), ("Z", (50, 75)), ("Y", (50, 25))):
                for r in references:
                    for fmt in ("RI", "MA", "DB"):
                        cases += 1
                        problem = run_case(cli, folder, ports, parameter, r, fmt, rng)
                        if problem:
                            failures.append(problem)
    for problem in failures:
        print("FAILED", problem)
    print(f"{cases - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
