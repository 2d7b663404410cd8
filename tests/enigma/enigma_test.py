#!/usr/bin/env python3
"""End to end inside a real ENiGMA½ BBS: telnet callers log on, drop carrier
and log off; talwick and talwend run as the doors of examples/enigma/, and the
node directories, the ledger and the mails are checked byte for byte.

Usage: enigma_test.py --source DIR --cache DIR --work DIR --bin DIR
                      --examples DIR
Exit status 0 passed, 1 failed, 77 not configured (no --source)."""

import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "support"))
import real_bbs  # noqa: E402
from enigma_bbs import (KEY_PROMPT, PAUSE, Bbs, Caller,  # noqa: E402
                        install_modules, unpack_source, write_config,
                        write_menus)
from real_bbs import (DOMAIN, TestError, free_port, log_step,  # noqa: E402
                      report)

SKIPPED = 77
# Seconds for the whole run, a cold installation included (ctest's own limit
# is above it).
TIME_LIMIT = 840

# The callers, made with ENiGMA½'s own user code. DOOR.SYS carries the real
# name, or the login name where there is none, in code page 437, without the
# characters ENiGMA½ keeps out of file names (such as "|").
USERS = [
    {"username": "sysop", "realName": "", "password": "sysop-pass"},
    {"username": "Jérôme O'Brien", "realName": "", "password": "jerome-pass"},
    {"username": "bob", "realName": "Bob Smith", "password": "bob-pass"},
    {"username": "ann", "realName": "Ann'$(id);`w`&|x", "password": "ann-pass"},
]
# Each caller's name as talwick records it: upper case (ASCII letters only),
# code page 437.
JEROME = b"J\x82R\x93ME O'BRIEN"
BOB = b"BOB SMITH"
ANN = b"ANN'$(ID);`W`&X"

WARNING_TEXT = (b"Your last call ended without a logoff: the line stayed busy "
                b"for the\nnext caller. Please log off with G)oodbye from the "
                b"main menu.\n")


# The To: header that the sample slmail writes for each offender warned: the
# name, as an RFC 2047 word where it is not plain ASCII, and its address in
# ASCII.
TO = {
    BOB: b'"BOB SMITH" <bob.smith@' + DOMAIN + b">",
    JEROME: b"=?UTF-8?B?SsOpUsO0TUUgTydCUklFTg==?= "
            b"<jerome.o'brien@" + DOMAIN + b">",
}


def warning(name):
    return (TO[name], WARNING_TEXT)


class Check(real_bbs.Check):
    """Each node's directory, and the one Maildir of all nodes."""

    def __init__(self, nodes):
        super().__init__(lambda node: os.path.join(nodes, f"node{node}"))
        self.nodes = nodes
        self.maildir = os.path.join(nodes, "mail")

    def new_mail(self, expected):
        super().new_mail(self.maildir, expected)


def scenario(bbs, check):
    # A new caller gets the lowest free node.
    def call(who):
        return Caller(bbs.port, who)

    def hang_up(caller, node):
        """The caller drops carrier; the BBS notices."""
        done = bbs.log.count(f"Client disconnected from node {node}")
        caller.close()
        bbs.log.wait(f"Client disconnected from node {node}", done + 1, 30)

    def logged_off(caller, node, key=True):
        """The BBS hangs up, after a key at the last screen if key."""
        done = bbs.log.count(f"Client disconnected from node {node}")
        caller.wait_for_hang_up(key=key)
        caller.close()
        bbs.log.wait(f"Client disconnected from node {node}", done + 1, 30)

    # Jérôme logs on and hangs up: he is the one on line on node 1.
    log_step("Jérôme logs on at node 1 and drops carrier")
    jerome = call("jerome")
    jerome.log_on(*user("Jérôme O'Brien"))
    hang_up(jerome, 1)
    check.node(1, JEROME, None)
    check.new_mail([])

    # The stock logoff menu also serves visitors who never logged in.
    log_step("A visitor chooses log off at the login matrix: the marker stays")
    visitor = call("visitor")
    visitor.choose_log_off()
    logged_off(visitor, 1, key=False)
    check.node(1, JEROME, None)
    check.new_mail([])

    # Bob's logon reports him; Bob logs off.
    log_step("Bob logs on at node 1: Jérôme is reported; Bob logs off")
    bob = call("bob")
    bob.log_on(*user("bob"))
    check.node(1, BOB, [JEROME])
    check.new_mail([report(JEROME, 1), warning(JEROME)])
    bob.to_main_menu()
    bob.confirm_logoff()
    check.node(1, None, [JEROME])
    logged_off(bob, 1)

    # Two nodes at once: Ann on node 1, Jérôme on node 2.
    log_step("Ann logs on at node 1: nobody is reported")
    ann = call("ann")
    ann.log_on(*user("ann"))
    check.node(1, ANN, [JEROME])
    check.new_mail([])
    log_step("Jérôme logs on at node 2 while Ann is on node 1")
    jerome = call("jerome")
    jerome.log_on(*user("Jérôme O'Brien"))
    check.node(2, JEROME, None)
    check.node(1, ANN, [JEROME])
    check.new_mail([])
    log_step("Ann drops carrier on node 1")
    hang_up(ann, 1)
    log_step("Jérôme confirms the logoff on node 2, then hangs up at the next "
             "screen: no drop")
    jerome.to_main_menu()
    jerome.confirm_logoff()
    hang_up(jerome, 2)
    check.node(2, None, None)
    check.node(1, ANN, [JEROME])
    check.new_mail([])

    # Ann's name is not safe on a command line: the report, no warning mail.
    log_step("Bob logs on at node 1: Ann is reported; Bob drops carrier")
    bob = call("bob")
    bob.log_on(*user("bob"))
    check.node(1, BOB, [JEROME, ANN])
    check.new_mail([report(ANN, 1)])
    hang_up(bob, 1)

    log_step("Jérôme logs on at node 1: Bob is reported; Jérôme drops carrier")
    jerome = call("jerome")
    jerome.log_on(*user("Jérôme O'Brien"))
    check.node(1, JEROME, [JEROME, ANN, BOB])
    check.new_mail([report(BOB, 1), warning(BOB)])
    hang_up(jerome, 1)

    # A sysop's slip: the door directory without its backslash.
    log_step("qevcfg.bbs of node 1 spoilt: Ann sees the failure on her screen, "
             "presses a key and is logged on; the marker stays")
    qevcfg = os.path.join(check.nodes, "node1", "qevcfg.bbs")
    with open(qevcfg, "rb") as f:
        good = f.read()
    with open(qevcfg, "wb") as f:
        f.write(good.replace(b"\\\r\n", b"\r\n"))
    exited = bbs.log.count("Door exited", nodeId=1, exitCode=255)
    ann = call("ann")
    ann.log_in(*user("ann"))
    # D:\NODE1DOOR.SYS: a name too long for DOS.
    ann.expect(re.compile(rb"Bad file name in module TALWICK  at address "
                          rb"[0-9A-F]{4}:[0-9A-F]{4}\r"))
    ann.expect(KEY_PROMPT)
    ann.press_key_until(lambda: bbs.log.count("Door exited", nodeId=1,
                                              exitCode=255) > exited)
    ann.expect(PAUSE)
    check.node(1, JEROME, [JEROME, ANN, BOB])
    check.new_mail([])
    hang_up(ann, 1)
    with open(qevcfg, "wb") as f:
        f.write(good)

    log_step("Bob logs on at node 1: Jérôme is reported a second time")
    bob = call("bob")
    bob.log_on(*user("bob"))
    check.node(1, BOB, [JEROME, ANN, BOB, JEROME])
    check.new_mail([report(JEROME, 2), warning(JEROME)])
    bob.to_main_menu()
    bob.confirm_logoff()
    logged_off(bob, 1)
    check.node(1, None, [JEROME, ANN, BOB, JEROME])
    check.node(2, None, None)
    check.new_mail([])


def user(username):
    entry = next(u for u in USERS if u["username"] == username)
    return entry["username"], entry["password"]


def main():
    args = real_bbs.start("ENiGMA½", "NOCARRIER_ENIGMA_SOURCE")
    if args is None:
        return SKIPPED
    work = args.work
    tree = os.path.join(work, "enigma-bbs")
    log_step(f"ENiGMA½ from {args.source}")
    unpack_source(args.source, tree)
    install_modules(tree, args.cache,
                    os.path.join(work, "npm-log.txt"))

    # The programs where a sysop installs them, with the sample mail program.
    bindir = real_bbs.install_programs(args.bin, os.path.join(work, "bin"))
    examples = args.examples
    os.symlink(os.path.join(examples, "slmail"), os.path.join(bindir, "slmail"))
    # The sysop program, where it is built, checks the node directories.
    checker = os.path.join(args.bin, "nocarrier")
    if os.path.exists(checker):
        os.symlink(checker, os.path.join(bindir, "nocarrier"))

    nodes = os.path.join(work, "nocarrier")
    drop = os.path.join(work, "drop")
    log_step("the node directories, by examples/enigma/setup-nodes")
    setup = subprocess.run(["sh", os.path.join(examples, "enigma", "setup-nodes"),
                            "-b", bindir, "-D", drop, nodes, "2"],
                           env={"PATH": "/usr/bin:/bin"})
    # nocarrier check, told that DOOR.SYS comes with each call, finds no
    # problem in a correct set-up.
    if setup.returncode != 0:
        raise TestError(f"setup-nodes ended with status {setup.returncode}")

    config = os.path.join(work, "config")
    os.makedirs(config)
    menu = write_menus(tree, os.path.join(config, "menus"),
                       os.path.join(examples, "enigma", "nocarrier.hjson"),
                       (bindir, nodes, drop))
    port = free_port()
    write_config(config, menu, work, port)
    users = os.path.join(work, "users.json")
    with open(users, "w", encoding="utf-8") as f:
        json.dump(USERS, f, ensure_ascii=False)
    subprocess.run(["node", os.path.join(os.path.dirname(__file__), "make_users.js"),
                    tree, config, users], check=True, cwd=tree)

    check = Check(nodes)
    with Bbs(tree, config, work, port) as bbs:
        scenario(bbs, check)
    return real_bbs.verdict(check, bbs.log.path)


if __name__ == "__main__":
    real_bbs.run_test(main, TIME_LIMIT)
