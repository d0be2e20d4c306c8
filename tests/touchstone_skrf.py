#!/usr/bin/env python3
"""tovalis-cli convert checked against scikit-rf: S data of other references renormalised, and
Z and Y data (normalised to R in Touchstone 1.x, in ohms and siemens in 2.0) converted to S at
50 ohms, for 1-port and 2-port files of both versions in every value format; version 2.0 with
per-port references and both two-port data orders."""
import math
import os
import random
import subprocess
import sys
import tempfile

import numpy

numpy.complex = complex  # Debian's scikit-rf still names it; newer numpy dropped the alias
import skrf.io.touchstone as skrf_touchstone  # noqa: E402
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


def version2_values(parameter, rng):
    """Version 2.0 holds Z in ohms and Y in siemens."""
    if parameter == "S":
        return random_values(parameter, rng)
    z = complex(rng.uniform(10.0, 150.0), rng.uniform(-100.0, 100.0))
    return z if parameter == "Z" else 1 / z


def write_case(folder, name, ports, header, order, values, fmt, rng):
    """A file of the header lines and random values in the given pair order; the matrices read."""
    points = 7
    frequencies = [1.5 + 0.25 * k for k in range(points)]  # MHz
    matrix = numpy.zeros((points, ports, ports), dtype=complex)
    lines = [f"! {name}"] + header
    for k, f in enumerate(frequencies):
        fields = [repr(f)]
        for i, j in order:
            numbers = as_text(values(rng), fmt)
            fields += [repr(x) for x in numbers]
            matrix[k, i, j] = read_back(numbers, fmt)
        lines.append(" ".join(fields))
    source = os.path.join(folder, name + (".s1p" if ports == 1 else ".s2p"))
    with open(source, "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")
    return source, frequencies, matrix


def run_case(cli, folder, ports, parameter, r, fmt, rng):
    name = f"{parameter}{ports}_{fmt}_R{r}".replace(".", "p")
    # Touchstone 1.x order: N11, then N21, N12, N22 for a 2-port.
    order = [(0, 0)] if ports == 1 else [(0, 0), (1, 0), (0, 1), (1, 1)]
    source, frequencies, matrix = write_case(folder, name, ports, [f"# MHz {parameter} {fmt} R {r}"], order,
                                             lambda g: random_values(parameter, g), fmt, rng)
    return compare(cli, folder, name, source, frequencies, expected_s(parameter, r, matrix))


def run_case_v2(cli, folder, ports, parameter, references, fmt, data_order, rng):
    name = f"v2_{parameter}{ports}_{fmt}_{data_order}_R{'_'.join(map(str, references))}".replace(".", "p")
    order = [(0, 0)] if ports == 1 else [(0, 0), (0, 1), (1, 0), (1, 1)] if data_order == "12_21" else [
        (0, 0), (1, 0), (0, 1), (1, 1)]
    header = ["[Version] 2.0", f"# MHz {parameter} {fmt} R 50", f"[Number of Ports] {ports}"]
    if ports == 2:
        header.append(f"[Two-Port Data Order] {data_order}")
    # The references on the line after the keyword, where this scikit-rf looks for them.
    header += ["[Number of Frequencies] 7", "[Reference]", " ".join(map(str, references)), "[Network Data]"]
    source, frequencies, matrix = write_case(folder, name, ports, header, order,
                                             lambda g: version2_values(parameter, g), fmt, rng)
    with open(source, "a", encoding="ascii") as out:
        out.write("[End]\n")
    if ports == 1:
        # This scikit-rf reads 1-port 2.0 files (it knows no [Two-Port Data Order]): it must read
        # the same values and references.
        theirs = skrf_touchstone.Touchstone(source)
        _, values = theirs.get_sparameter_arrays()
        if list(map(float, theirs.reference)) != list(references) or numpy.max(numpy.abs(values - matrix)) > TOLERANCE:
            return f"{name}: scikit-rf reads the file differently"
    if parameter == "S":
        want = rf.renormalize_s(matrix, list(references), [50.0] * ports)
    else:
        want = rf.z2s(matrix, 50.0) if parameter == "Z" else rf.y2s(matrix, 50.0)
    return compare(cli, folder, name, source, frequencies, want)


def compare(cli, folder, name, source, frequencies, want):
    """Converts source and compares what was written with the expected S at 50 ohms."""
    points = len(frequencies)
    ports = want.shape[1]
    target = os.path.join(folder, name + "_out" + (".s1p" if ports == 1 else ".s2p"))
    done = subprocess.run([cli, "convert", source, target], capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        return f"{name}: status {done.returncode}: {done.stderr.strip()}"
    with open(target, encoding="ascii") as written:
        rows = [line.split() for line in written if line.strip() and line[0] not in "!#"]
    if len(rows) != points:
        return f"{name}: {len(rows)} lines written for {points} points"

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
        for ports in (1, 2):
            for parameter, references in (("S", (75, 0.5, 50)), ("Z", (75,)), ("Y", (25,))):
                for r in references:
                    # Different references per port: the second port gets three times the first's.
                    refs = (r,) if ports == 1 else (r, 3 * r)
                    for fmt, data_order in (("RI", "12_21"), ("MA", "21_12"), ("DB", "12_21")):
                        cases += 1
                        problem = run_case_v2(cli, folder, ports, parameter, refs, fmt, data_order, rng)
                        if problem:
                            failures.append(problem)
    for problem in failures:
        print("FAILED", problem)
    print(f"{cases - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
