"""BBS node directories for the reliability parts: the set-up a sysop has,
with the built programs, and a mail program that keeps each report."""

import os
import re
import subprocess
import sys

# The mail program: it keeps each report it is asked to mail to the sysop,
# in reports.log of the node, and mails nothing.
SLMAIL = """#!/bin/sh
[ "$4" = sysop ] && cat dropcr.per >> reports.log
exit 0
"""

REPORT_COUNT = re.compile(rb"^(.*?) +has been warned +(-?\d+) +times\.$")


class Setup:
    def __init__(self, bin_dir, work):
        self.bin = bin_dir
        self.work = work
        tools = os.path.join(work, "tools")
        os.makedirs(tools, exist_ok=True)
        slmail = os.path.join(tools, "slmail")
        with open(slmail, "w") as f:
            f.write(SLMAIL)
        os.chmod(slmail, 0o755)
        self.env = {
            "PATH": tools + ":/usr/bin:/bin",
            "COMSPEC": os.path.join(bin_dir, "dos-command"),
            "NOCARRIER_DRIVES": "C=/",
            # Trials change nothing outside their directory: no system log.
            "NOCARRIER_SYSLOG": "off",
        }
        self.talwick = os.path.join(bin_dir, "talwick")

    def node(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path, exist_ok=True)
        write(path, "qevcfg.bbs", b"nocarrier\r\n\r\n")
        return path

    def start(self, node, **extra):
        return subprocess.Popen([self.talwick], cwd=node, env=self.env,
                                stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, **extra)


def write(node, name, data):
    with open(os.path.join(node, name), "wb") as f:
        f.write(data)


def read(node, name):
    try:
        with open(os.path.join(node, name), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def door_sys(caller):
    lines = [b"COM1:", b"38400", b"8", b"1", b"38400", b"Y", b"Y", b"Y", b"Y",
             caller.encode()] + [b"0"] * 42
    return b"".join(line + b"\r\n" for line in lines)


def logon(node, caller):
    """The BBS writes DOOR.SYS for a new logon, after the marker file."""
    write(node, "DOOR.SYS", door_sys(caller))
    marker = os.path.join(node, "dropcr.chk")
    if os.path.exists(marker):
        # File times can be coarse: the marker was written a while before.
        stamp = os.stat(os.path.join(node, "DOOR.SYS")).st_mtime_ns
        stamp -= 1_000_000_000
        os.utime(marker, ns=(stamp, stamp))


def reports(node):
    """The counts of the reports mailed from the node, as (name, count)."""
    data = read(node, "reports.log") or b""
    found = []
    for line in data.split(b"\r\n"):
        match = REPORT_COUNT.match(line)
        if match:
            found.append((match.group(1).decode(), int(match.group(2))))
    return found


class Goals:
    """Figures and goals of a part; exit() ends it with its status."""

    def __init__(self):
        self.missed = 0

    def figure(self, text):
        print(text, flush=True)

    def check(self, met, text):
        if not met:
            self.missed += 1
            print("goal missed: " + text, flush=True)

    def exit(self):
        sys.exit(1 if self.missed else 0)
