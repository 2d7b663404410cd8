#!/usr/bin/env python3
"""examples/enigma/setup-nodes: the node directories it makes and keeps, the
nocarrier check it starts (a stand-in that records how it was started), and
its usage errors.

Usage: setup_nodes_test.py EXAMPLES-DIR"""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = ""

# Records its words, working directory and environment (without what the
# shell itself sets), one item a line, and ends with the status in its file
# "status".
RECORDING_CHECK = """#!/bin/sh
here=$(dirname "$0")
{
  printf '%s\\n' "$@"
  pwd
  env | grep -v -e '^PWD=' -e '^OLDPWD=' -e '^SHLVL=' -e '^_=' | LC_ALL=C sort
} >"$here/check-record"
exit "$(cat "$here/status")"
"""

DEFAULT_WARNING = (b"Your last call ended without a logoff: the line stayed busy "
                   b"for the\r\nnext caller. Please log off with G)oodbye from "
                   b"the main menu.\r\n")


def qevcfg(node):
    return b"ENiGMA node %d\r\nD:\\NODE%d\\\r\n" % (node, node)


class SetupNodes(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.bin = os.path.join(self.root, "bin")
        self.nodes = os.path.join(self.root, "nocarrier")
        self.drop = os.path.join(self.root, "drop")
        os.makedirs(self.bin)

    def tearDown(self):
        self.tmp.cleanup()

    def run_script(self, *args):
        return subprocess.run(["sh", SCRIPT, *args], capture_output=True,
                              env={"PATH": "/usr/bin:/bin"},
                              stdin=subprocess.DEVNULL)

    def read(self, *path):
        with open(os.path.join(self.nodes, *path), "rb") as f:
            return f.read()

    def install_check(self, status):
        path = os.path.join(self.bin, "nocarrier")
        with open(path, "w") as f:
            f.write(RECORDING_CHECK)
        os.chmod(path, 0o755)
        with open(os.path.join(self.bin, "status"), "w") as f:
            f.write(str(status))

    def test_makes_node_directories_and_checks_them_as_the_doors_run(self):
        self.install_check(1)
        result = self.run_script("-b", self.bin, "-D", self.drop, self.nodes, "2")
        self.assertEqual(result.returncode, 1, result.stderr)
        for node in (1, 2):
            self.assertEqual(self.read(f"node{node}", "qevcfg.bbs"), qevcfg(node))
            self.assertEqual(self.read(f"node{node}", "dropcr.wrn"), DEFAULT_WARNING)
            self.assertTrue(os.path.isdir(os.path.join(self.drop, f"node{node}")))
        self.assertFalse(os.path.exists(os.path.join(self.nodes, "node3")))
        with open(os.path.join(self.bin, "check-record")) as f:
            record = f.read().splitlines()
        self.assertEqual(record, [
            "check", "--door-sys-per-call", "node1", "node2", self.nodes,
            f"COMSPEC={self.bin}/dos-command",
            f"NOCARRIER_DRIVES=C={self.nodes};D={self.drop}",
            f"PATH={self.bin}:/usr/bin:/bin",
            f"SLMAIL_MAILDIR={self.nodes}/mail",
        ])

    def test_keeps_what_is_there_and_takes_the_sysops_warning_text(self):
        self.install_check(0)
        self.assertEqual(self.run_script("-b", self.bin, "-D", self.drop,
                                         self.nodes, "1").returncode, 0)
        edited = b"My BBS\r\nD:\\NODE1\\\r\n"
        with open(os.path.join(self.nodes, "node1", "qevcfg.bbs"), "wb") as f:
            f.write(edited)
        text = os.path.join(self.root, "warning.txt")
        with open(text, "wb") as f:
            f.write(b"Hang up once more\nand you are gone.\r\n")
        result = self.run_script("-b", self.bin, "-D", self.drop, "-w", text,
                                 self.nodes, "2")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read("node1", "qevcfg.bbs"), edited)
        self.assertEqual(self.read("node1", "dropcr.wrn"), DEFAULT_WARNING)
        self.assertEqual(self.read("node2", "dropcr.wrn"),
                         b"Hang up once more\r\nand you are gone.\r\n")
        self.assertIn(f"kept {self.nodes}/node1/qevcfg.bbs".encode(),
                      result.stdout)

    def test_without_nocarrier_says_so_and_succeeds(self):
        result = self.run_script("-b", self.bin, "-D", self.drop, self.nodes, "1")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"nocarrier (the sysop program) is not installed",
                      result.stdout)
        self.assertEqual(self.read("node1", "qevcfg.bbs"), qevcfg(1))

    def test_usage_errors_make_nothing(self):
        cases = [
            ([self.nodes, "0"], b"COUNT must be a number from 1 up"),
            ([self.nodes, "01"], b"COUNT must be a number from 1 up"),
            ([self.nodes, "two"], b"COUNT must be a number from 1 up"),
            ([self.nodes], b"NODESDIR and COUNT are needed"),
            (["nocarrier", "1"], b"not an absolute path: nocarrier"),
            ([self.nodes + ";x", "1"], b"a path with ';' or '=' cannot be mapped to a drive"),
            (["-D", "/srv/drop=1", self.nodes, "1"], b"a path with ';' or '=' cannot be mapped to a drive"),
            (["-w", os.path.join(self.root, "none"), self.nodes, "1"],
             b"cannot read the warning text"),
            (["-x", self.nodes, "1"], b"unknown option"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = self.run_script(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(b"setup-nodes: " + message, result.stderr)
                self.assertIn(b"usage: setup-nodes", result.stderr)
                self.assertFalse(os.path.exists(self.nodes))


if __name__ == "__main__":
    SCRIPT = os.path.join(sys.argv.pop(1), "enigma", "setup-nodes")
    unittest.main()
