#!/usr/bin/env python3
"""`cpack -G DEB` builds a Debian package that dpkg-deb and lintian accept.

The package must hold the installed tree, depend on the packages of the libraries the
executables link and on the Qt platform plugins the window loads, and draw no lintian error or
warning.

Environment: TOVALIS_BUILD_DIR (the configured and built tree), CPACK_COMMAND.
"""
import glob
import os
import re
import subprocess
import tempfile
import unittest

BUILD = os.environ["TOVALIS_BUILD_DIR"]
CPACK = os.environ.get("CPACK_COMMAND", "cpack")

NEEDED = [
    "usr/bin/tovalis",
    "usr/bin/tovalis-cli",
    "usr/share/applications/org.tovalis.Tovalis.desktop",
    "usr/share/metainfo/org.tovalis.Tovalis.metainfo.xml",
    "usr/share/icons/hicolor/48x48/apps/org.tovalis.Tovalis.png",
    "usr/share/icons/hicolor/scalable/apps/org.tovalis.Tovalis.svg",
    "usr/share/man/man1/tovalis.1.gz",
    "usr/share/man/man1/tovalis-cli.1.gz",
    "usr/share/doc/tovalis/copyright",
    "usr/share/doc/tovalis/changelog.gz",
]


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=600, **kwargs)


def packages_of_linked_libraries(executable):
    """The Debian packages that hold the shared libraries the executable names as NEEDED."""
    dynamic = run(["readelf", "--dynamic", executable]).stdout
    sonames = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    listed = run(["ldd", executable]).stdout
    resolved = dict(re.findall(r"^\s*(\S+) => (/\S+)", listed, re.MULTILINE))
    # The dynamic loader (NEEDED by programs that start threads) is listed by its path alone.
    resolved.update((os.path.basename(path), path) for path in re.findall(r"^\s*(/\S+) \(0x", listed, re.MULTILINE))
    packages = set()
    for soname in sonames:
        if soname not in resolved:
            raise AssertionError(f"{soname} is not found by the dynamic loader")
        path = resolved[soname]
        # dpkg knows a library by the path its package ships, behind or in front of symbolic links.
        owner = run(["dpkg", "--search", os.path.realpath(path)])
        if owner.returncode != 0:
            owner = run(["dpkg", "--search", path])
        if owner.returncode != 0:
            raise AssertionError(f"no package holds {path}")
        packages.add(owner.stdout.split(":")[0].strip())
    return packages


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        result = run([CPACK, "-G", "DEB", "-B", cls.scratch.name, "--config",
                      os.path.join(BUILD, "CPackConfig.cmake")], cwd=BUILD)
        if result.returncode != 0:
            raise RuntimeError("cpack failed:\n" + result.stdout + result.stderr)
        packages = glob.glob(os.path.join(cls.scratch.name, "*.deb"))
        if len(packages) != 1:
            raise RuntimeError(f"cpack made {packages}")
        cls.deb = packages[0]

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def field(self, name):
        result = run(["dpkg-deb", "--field", self.deb, name])
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "tovalis")
        self.assertRegex(self.field("Version"), r"^\d+\.\d+\.\d+$")
        self.assertEqual(self.field("Architecture"), run(["dpkg", "--print-architecture"]).stdout.strip())
        self.assertEqual(self.field("Section"), "hamradio")
        self.assertTrue(self.field("Maintainer"))

    def test_depends_on_what_the_programs_load(self):
        depends = {d.split("(")[0].strip() for d in self.field("Depends").split(",")}
        needed = {"qt6-qpa-plugins"}  # loaded by Qt at start, not linked
        for program in ("tovalis", "tovalis-cli"):
            needed |= packages_of_linked_libraries(os.path.join(BUILD, "src", program))
        self.assertIn("libqt6core6", needed)
        for package in sorted(needed):
            with self.subTest(package=package):
                # A library package may be depended on through a name it provides (libspdlog1.10-fmt9).
                provides = run(["dpkg-query", "--show", "--showformat=${Provides}", package]).stdout
                names = {package} | {p.split("(")[0].strip() for p in provides.split(",") if p.strip()}
                self.assertTrue(names & depends, f"none of {sorted(names)} in {sorted(depends)}")
        self.assertRegex(self.field("Depends"), r"libqt6core6 \(>= [\d.]+\)", "the Qt version is not bounded")

    def test_holds_the_install_tree(self):
        result = run(["dpkg-deb", "--contents", self.deb])
        self.assertEqual(result.returncode, 0, result.stderr)
        listed = {line.split()[-1].lstrip("./") for line in result.stdout.splitlines() if line}
        for path in NEEDED:
            with self.subTest(path=path):
                self.assertIn(path, listed)
        owners = {line.split()[1] for line in result.stdout.splitlines() if line}
        self.assertEqual(owners, {"root/root"})

    def test_lintian_finds_no_error_or_warning(self):
        result = run(["lintian", "--tag-display-limit", "0", "--display-level", ">=warning", self.deb])
        self.assertIn(result.returncode, (0, 1), "lintian itself failed:\n" + result.stderr)
        problems = re.findall(r"^[EW]: .*$", result.stdout, re.MULTILINE)
        self.assertEqual(problems, [], result.stdout + result.stderr)
        self.assertNotIn("internal error", result.stderr.lower(), result.stderr)


if __name__ == "__main__":
    unittest.main()
