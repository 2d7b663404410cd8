#!/usr/bin/env python3
"""End to end inside a real WWIV BBS: telnet callers log on, drop carrier
and log off on two nodes of wwivd; talwick and talwend run through the hooks
of examples/wwiv/, set up as docs/wwiv.md says, and the node directories,
the ledger, the mails and wwivd's log are checked byte for byte.

Usage: wwiv_test.py --source PATH --cache DIR --work DIR --bin DIR
                    --examples DIR
Exit status 0 passed, 1 failed, 77 not configured (no --source)."""

import contextlib
import os
import re
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "support"))
import real_bbs  # noqa: E402
from real_bbs import (DOMAIN, TestError, free_port, log_step,  # noqa: E402
                      report)
from wwiv_bbs import (Caller, Wwivd, build_make_users,  # noqa: E402
                      hook_up, install_wwiv, replace_once, set_up_bbs)

SKIPPED = 77
# Seconds for the whole run, a cold build of WWIV included (ctest's own
# limit is above it).
TIME_LIMIT = 2400
NODES = 2
LOCAL_NODE = 3

# The callers, made with WWIV's own library: (handle, real name, password),
# in code page 437. DOOR.SYS carries the real name, or the handle where
# there is none.
USERS = [
    (b"SYSOP", b"Sam Sysop", b"SYSPASS"),
    (b"BOB", b"Bob Smith", b"BOBPASS"),
    (b"JEROME", b"J\x82r\x93me O'Brien", b"JERPASS"),
    (b"ANN", b"Ann'$(touch Z);`w`&|", b"ANNPASS"),
    (b"CAROL", b"", b"CARPASS"),
]
# Each caller's name as talwick records it: upper case (ASCII letters only).
BOB = b"BOB SMITH"
JEROME = b"J\x82R\x93ME O'BRIEN"
ANN = b"ANN'$(TOUCH Z);`W`&|"
CAROL = b"CAROL"

WARNING_TEXT = (b"Your last call ended without a logoff: the node stayed busy "
                b"for the\nnext caller. Please log off with O)ff, then O)ff "
                b"the BBS.\n")

# The To: header that the sample slmail writes for each offender warned.
TO = {
    BOB: b'"BOB SMITH" <bob.smith@' + DOMAIN + b">",
}


def warning(name):
    return (TO[name], WARNING_TEXT)


class Check(real_bbs.Check):
    """Each node's directory with DOOR.SYS as the logon hook left it, and
    the sysop's one Maildir of all nodes."""

    def __init__(self, nodes, maildir):
        super().__init__(lambda node: os.path.join(nodes, str(node)))
        self.maildir = maildir

    def new_mail(self, expected):
        super().new_mail(self.maildir, expected)

    def door_sys(self, node, name):
        """WWIV's 52 lines with CR LF line ends, the name on line 10."""
        door = os.path.join(self.node_dir(node), "door")
        with open(os.path.join(door, "DOOR.SYS"), "rb") as f:
            lines = f.read().split(b"\r\n")
        if len(lines) != 53 or lines[-1] or any(b"\n" in line for line in lines):
            self.fail(f"node {node}: DOOR.SYS is not 52 lines with CR LF: {lines!r}")
        elif lines[9] != name:
            self.fail(f"node {node}: line 10 of DOOR.SYS is {lines[9]!r}, "
                      f"expected {name!r}")
        if sorted(os.listdir(door)) != ["DOOR.SYS"]:
            self.fail(f"node {node}: the door directory holds {os.listdir(door)}")


def user(handle):
    entry = next(u for u in USERS if u[0] == handle)
    return entry[0], entry[2]


def scenario(wwivd, check, check_unhooked, system_log):
    ended = {node: 0 for node in range(1, NODES + 1)}

    def log_on(handle, node):
        """A new call, logged on at node (the lowest free one)."""
        caller = Caller(wwivd.port, handle.decode())
        landed = caller.log_on(*user(handle))
        if landed != node:
            raise TestError(f"{handle!r} landed on node {landed}, not {node}")
        return caller

    def call_ended(node):
        ended[node] += 1
        wwivd.wait_until_done(node, ended[node], sum(ended.values()))

    def hang_up(caller, node):
        """The caller drops carrier at the main menu."""
        caller.close()
        call_ended(node)

    def log_off(caller, node):
        caller.log_off()
        call_ended(node)

    log_step("Bob logs on at node 1 and drops carrier")
    bob = log_on(b"BOB", 1)
    check.door_sys(1, b"Bob Smith")
    check.node(1, BOB, None)
    bob.to_main_menu()
    hang_up(bob, 1)
    check.new_mail([])

    log_step("Jérôme logs on at node 1: Bob is reported; Jérôme logs off")
    jerome = log_on(b"JEROME", 1)
    check.door_sys(1, b"J\x82r\x93me O'Brien")
    check.node(1, JEROME, [BOB])
    check.new_mail([report(BOB, 1), warning(BOB)])
    jerome.to_main_menu()
    log_off(jerome, 1)
    check.node(1, None, [BOB])

    # A user without a real name: DOOR.SYS carries the handle.
    log_step("Carol logs on at node 1: nobody is reported")
    carol = log_on(b"CAROL", 1)
    check.door_sys(1, b"CAROL")
    check.node(1, CAROL, [BOB])
    check.new_mail([])
    carol.to_main_menu()

    log_step("While Carol is on line: nocarrier check on a node that would "
             "read WWIV's own DOOR.SYS names the WWIV logon hook")
    status, out = check_unhooked()
    finding = (b"problem: DOOR.SYS has LF-only line ends, so it reads as one "
               b"line: every caller is recorded with an empty name and no drop "
               b"is ever reported. This is WWIV's DOOR.SYS: start talwick "
               b"through the WWIV logon hook "
               b"(share/nocarrier/examples/wwiv/logon.sh), which converts it\n")
    if status != 1 or finding not in out:
        check.fail(f"nocarrier check ended with {status}: {out!r}")

    log_step("Ann logs on at node 2 while Carol is on node 1, and drops carrier")
    ann = log_on(b"ANN", 2)
    check.node(2, ANN, None)
    check.node(1, CAROL, [BOB])
    ann.to_main_menu()
    hang_up(ann, 2)
    log_step("Carol logs off at node 1")
    log_off(carol, 1)
    check.node(1, None, [BOB])
    check.node(2, ANN, None)
    check.new_mail([])

    # Ann's name is not safe on a command line: the report, no warning mail.
    log_step("Bob logs on at node 1, Jérôme at node 2: Ann is reported there")
    bob = log_on(b"BOB", 1)
    check.node(1, BOB, [BOB])
    bob.to_main_menu()
    jerome = log_on(b"JEROME", 2)
    check.node(2, JEROME, [ANN])
    check.new_mail([report(ANN, 1)])
    jerome.to_main_menu()
    log_off(jerome, 2)
    check.node(2, None, [ANN])
    log_step("Bob drops carrier at node 1")
    hang_up(bob, 1)
    check.node(1, BOB, [BOB])

    # A sysop's slip: the door directory without its backslash. The report
    # goes to wwivd's log; standard input from /dev/null keeps talwick from
    # waiting for a key on wwivd's terminal, which would hold the node.
    log_step("qevcfg.bbs of node 1 spoilt: Carol's logon shows the failure in "
             "wwivd's log and goes on; the marker stays, her logoff too")
    qevcfg = os.path.join(check.node_dir(1), "qevcfg.bbs")
    with open(qevcfg, "rb") as f:
        good = f.read()
    with open(qevcfg, "wb") as f:
        f.write(replace_once(good, b"\\\r\n", b"\r\n", qevcfg))
    # door\DOOR.SYS has become doorDOOR.SYS.
    failure = re.compile(rb"\nFile not found in module TALWICK  at address "
                         rb"32CA:0013\r")
    reported = wwivd.terminal.count(failure)
    carol = log_on(b"CAROL", 1)
    carol.to_main_menu()
    if wwivd.terminal.count(failure) != reported + 1:
        check.fail("the failure report of talwick is not in wwivd's log")
    if b"Hit any key" in wwivd.terminal.text():
        check.fail("a key prompt in wwivd's log")
    logged = system_log()
    if not any(b"File not found in module TALWICK  at address 32CA:0013" in line
               and b"(%s)" % check.node_dir(1).encode() in line for line in logged):
        check.fail(f"the failure report of talwick is not in the system log: "
                   f"{logged!r}")
    check.node(1, BOB, [BOB])
    check.new_mail([])
    # No completed logon wrote that marker: it outlasts Carol's logoff.
    log_off(carol, 1)
    check.node(1, BOB, [BOB])
    with open(qevcfg, "wb") as f:
        f.write(good)

    log_step("Jérôme logs on at node 1: Bob is reported a second time; "
             "Jérôme logs off")
    jerome = log_on(b"JEROME", 1)
    check.node(1, JEROME, [BOB, BOB])
    check.new_mail([report(BOB, 2), warning(BOB)])
    jerome.to_main_menu()
    log_off(jerome, 1)
    check.node(1, None, [BOB, BOB])
    check.node(2, None, [ANN])
    check.new_mail([])


def set_up_nodes(nodes):
    """A working directory for each node, the local one too, as docs/wwiv.md
    makes them."""
    for node in range(1, LOCAL_NODE + 1):
        directory = os.path.join(nodes, str(node))
        os.makedirs(os.path.join(directory, "door"))
        with open(os.path.join(directory, "qevcfg.bbs"), "wb") as f:
            f.write(b"WWIV node %d\r\ndoor\\\r\n" % node)
        with open(os.path.join(directory, "dropcr.wrn"), "wb") as f:
            f.write(WARNING_TEXT.replace(b"\n", b"\r\n"))


def configured_hook(examples, name, settings, dest):
    """A hook of examples/wwiv/ with the lines at its top set for this BBS."""
    with open(os.path.join(examples, "wwiv", name), encoding="utf-8") as f:
        text = f.read()
    for setting, value in settings.items():
        start = text.find(f"\n{setting}=")
        if start < 0:
            raise TestError(f"{name} sets no {setting}")
        start += len(setting) + 2
        text = text[:start] + value + text[text.index("\n", start):]
    with open(dest, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(dest, 0o755)


def main():
    args = real_bbs.start("WWIV", "NOCARRIER_WWIV_SOURCE")
    if args is None:
        return SKIPPED
    work = args.work
    here = os.path.dirname(os.path.abspath(__file__))
    installed = install_wwiv(args.source, args.cache,
                             os.path.join(work, "build-log.txt"))
    make_users = os.path.join(work, "make_users")
    build_make_users(installed, os.path.join(here, "make_users.cpp"), make_users)

    # The programs where a sysop installs them.
    bindir = real_bbs.install_programs(args.bin, os.path.join(work, "bin"))
    examples = args.examples
    nodes = os.path.join(work, "nodes")
    set_up_nodes(nodes)
    hooks = os.path.join(work, "hooks")
    os.makedirs(hooks)
    settings = {"nodes": nodes, "bin": bindir}
    maildir = os.path.join(work, "mail")
    configured_hook(examples, "logon.sh",
                    dict(settings, maildir=maildir, mailer=examples),
                    os.path.join(hooks, "logon.sh"))
    configured_hook(examples, "logoff.sh", settings,
                    os.path.join(hooks, "logoff.sh"))

    bbs = os.path.join(work, "bbs")
    port = free_port()
    log_step(f"a BBS of {NODES} telnet nodes in {bbs}")
    set_up_bbs(installed, make_users, bbs, port, NODES, LOCAL_NODE, USERS)
    hook_up(bbs, os.path.join(hooks, "logon.sh"), os.path.join(hooks, "logoff.sh"))

    def check_unhooked():
        """nocarrier check on a node whose door directory is WWIV's own of
        node 1, as the hook's environment has it; its status and output."""
        node = os.path.join(work, "unhooked")
        os.makedirs(node, exist_ok=True)
        with open(os.path.join(node, "qevcfg.bbs"), "wb") as f:
            f.write(b"WWIV node 1\r\nD:\\TEMP\\\r\n")
        result = subprocess.run(
            [os.path.join(args.bin, "nocarrier"), "check"], cwd=node,
            capture_output=True,
            env={"PATH": f"{examples}:/usr/bin:/bin",
                 "COMSPEC": os.path.join(bindir, "dos-command"),
                 "NOCARRIER_DRIVES": f"C=/;D={bbs}/e/1",
                 "NOCARRIER_SYSLOG": "off"})
        return result.returncode, result.stdout

    # The system log of the programs, on a socket of the test's own (in a
    # directory short enough for a socket's name).
    log_directory = tempfile.TemporaryDirectory(prefix="nocarrier-wwiv-")
    log_socket = os.path.join(log_directory.name, "log")
    system_log_socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    system_log_socket.bind(log_socket)
    system_log_socket.setblocking(False)

    def system_log():
        """The lines logged since the last look."""
        lines = []
        with contextlib.suppress(BlockingIOError):
            while True:
                lines.append(system_log_socket.recv(65536))
        return lines

    check = Check(nodes, maildir)
    with log_directory, system_log_socket, \
            Wwivd(bbs, port, os.path.join(work, "wwivd-terminal.txt"),
                  {"NOCARRIER_LOG_SOCKET": log_socket}) as wwivd:
        scenario(wwivd, check, check_unhooked, system_log)
    # No shell ever saw Ann's name: it would have made a file Z.
    for top, _, files in os.walk(work):
        if "Z" in files or "z" in files:
            check.fail(f"a shell ran Ann's name: {os.path.join(top, 'Z')}")
    return real_bbs.verdict(check, wwivd.terminal.path)


if __name__ == "__main__":
    real_bbs.run_test(main, TIME_LIMIT)
