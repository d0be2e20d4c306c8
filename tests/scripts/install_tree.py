#!/usr/bin/env python3
"""`cmake --install` into a scratch DESTDIR lays out a desktop program that the Debian tools accept.

Checks: the executables run; the .desktop entry and the AppStream metainfo pass
desktop-file-validate and appstreamcli; the entry starts an installed program and names an
installed icon; every icon size is a PNG of that size; the man pages render without warnings
and document every command and option that the programs' --help lists.

Environment: TOVALIS_BUILD_DIR (the configured and built tree), CMAKE_COMMAND.
"""
import gzip
import os
import re
import struct
import subprocess
import tempfile
import unittest

BUILD = os.environ["TOVALIS_BUILD_DIR"]
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")
APP_ID = "org.tovalis.Tovalis"
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512]


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=300, **kwargs)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def man_text(path):
    """The page rendered as plain ASCII on long lines without hyphenation, for searching names in it."""
    with gzip.open(path, "rb") as f:
        source = f.read()
    groff = ["groff", "-man", "-Tascii", "-P-cbou", "-rLL=300n", "-rHY=0"]
    out = subprocess.run(groff, input=source, capture_output=True, timeout=60)
    return out.stdout.decode("ascii", "replace")


class InstallTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.root = cls.scratch.name
        env = dict(os.environ, DESTDIR=cls.root)
        result = run([CMAKE, "--install", BUILD, "--prefix", "/usr"], env=env)
        if result.returncode != 0:
            raise RuntimeError("cmake --install failed:\n" + result.stdout + result.stderr)
        cls.usr = os.path.join(cls.root, "usr")

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def path(self, *parts):
        return os.path.join(self.usr, *parts)

    def desktop_entry(self):
        entry = {}
        with open(self.path("share", "applications", APP_ID + ".desktop"), encoding="utf-8") as f:
            for line in f:
                if "=" in line and not line.startswith("#"):
                    key, value = line.rstrip("\n").split("=", 1)
                    entry[key] = value
        return entry

    def test_executables_run(self):
        for name in ("tovalis", "tovalis-cli"):
            with self.subTest(program=name):
                exe = self.path("bin", name)
                self.assertTrue(os.access(exe, os.X_OK), exe)
                result = run([exe, "--version"], env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertRegex(result.stdout, r"^Tovalis \d+\.\d+\.\d+")

    def test_desktop_entry_is_valid_and_points_at_installed_files(self):
        path = self.path("share", "applications", APP_ID + ".desktop")
        result = run(["desktop-file-validate", path])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout + result.stderr, r"(error|warning):")
        entry = self.desktop_entry()
        program = entry["Exec"].split()[0]
        self.assertTrue(os.access(self.path("bin", program), os.X_OK), "Exec names " + program)
        self.assertEqual(entry["Icon"], APP_ID)

    def test_metainfo_is_valid(self):
        path = self.path("share", "metainfo", APP_ID + ".metainfo.xml")
        result = run(["appstreamcli", "validate", "--no-net", "--explain", path])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        # The whole tree too: the metainfo's launchable entry and icon must be installed with it.
        result = run(["appstreamcli", "validate-tree", "--no-net", self.root])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        self.assertIn("<launchable type=\"desktop-id\">" + APP_ID + ".desktop</launchable>", text)
        self.assertNotIn("@", text, "a placeholder was left unfilled")

    def test_icons_in_every_size(self):
        hicolor = self.path("share", "icons", "hicolor")
        for size in ICON_SIZES:
            with self.subTest(size=size):
                self.assertEqual(png_size(os.path.join(hicolor, f"{size}x{size}", "apps", APP_ID + ".png")),
                                 (size, size))
        with open(os.path.join(hicolor, "scalable", "apps", APP_ID + ".svg"), encoding="utf-8") as f:
            self.assertIn("<svg", f.read())

    def test_man_pages_render_cleanly(self):
        for name in ("tovalis", "tovalis-cli"):
            with self.subTest(page=name):
                page = self.path("share", "man", "man1", name + ".1.gz")
                with open(page, "rb") as f:
                    self.assertEqual(f.read(8)[4:8], b"\0\0\0\0", "the gzip header carries a time stamp")
                env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
                result = run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page], env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, "", "groff warns")
                version = run([self.path("bin", "tovalis-cli"), "--version"]).stdout.strip()
                self.assertIn(version, man_text(page), "the page names another version")

    def test_gui_man_page_documents_every_option(self):
        exe = self.path("bin", "tovalis")
        help_text = run([exe, "--help"], env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout
        options = set(re.findall(r"(?<![\w-])--?[a-zA-Z][\w-]*", help_text.split("options:")[1]))
        self.assertIn("--demo", options)
        page = man_text(self.path("share", "man", "man1", "tovalis.1.gz"))
        for option in sorted(options):
            with self.subTest(option=option):
                self.assertRegex(page, r"(?<![\w-])" + re.escape(option) + r"(?![\w-])")

    def test_cli_man_page_documents_every_command_and_option(self):
        exe = self.path("bin", "tovalis-cli")
        top = run([exe, "--help"]).stdout
        commands = re.findall(r"^  (\w+) ", top.split("commands:")[1], re.MULTILINE)
        self.assertIn("convert", commands)
        page = man_text(self.path("share", "man", "man1", "tovalis-cli.1.gz"))
        for command in commands:
            with self.subTest(command=command):
                self.assertRegex(page, r"(?m)^   " + command + r"\b", "no section for the command")
                help_text = run([exe, command, "--help"]).stdout
                for option in set(re.findall(r"(?<![\w-])--[a-z][\w-]*", help_text)):
                    self.assertIn(option, page, f"{command} {option}")


if __name__ == "__main__":
    unittest.main()
