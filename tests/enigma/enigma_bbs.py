"""A real ENiGMA½ BBS for the end-to-end test: installed from its source,
configured with the shipped snippets, started on a loopback port, and called
by telnet callers."""

import contextlib
import glob
import hashlib
import json
import os
import platform
import re
import shutil
import subprocess
import time

import real_bbs
from real_bbs import TestError, log_step, replace_once, unpack_tarball


# --------------------------------------------------------------------------
# Installing

# The buffers package that stands in for telnet-socket's git dependency calls
# Buffer#get and Buffer#set, which Node no longer has.
BUFFERS_FIXES = (
    ("return this.buffers[pos.buf].get(pos.offset);",
     "return this.buffers[pos.buf][pos.offset];"),
    ("return this.buffers[pos.buf].set(pos.offset, b);",
     "return this.buffers[pos.buf][pos.offset] = b;"),
)


def unpack_source(source, dest):
    """The ENiGMA½ tree at dest, from an unpacked tree or a directory holding
    its tarball (and, optionally, package.json and package-lock.json to put
    over the unpacked ones)."""
    if os.path.exists(dest):
        shutil.rmtree(dest)
    if os.path.isfile(os.path.join(source, "main.js")):
        shutil.copytree(source, dest, symlinks=True,
                        ignore=shutil.ignore_patterns("node_modules", ".git"))
        return
    tarballs = sorted(glob.glob(os.path.join(source, "enigma-bbs-*.tar.gz")))
    if not tarballs:
        raise TestError(f"{source}: neither an ENiGMA½ tree (main.js) nor "
                        "a directory with enigma-bbs-*.tar.gz")
    unpack_tarball(tarballs[-1], dest)
    for name in ("package.json", "package-lock.json"):
        if os.path.isfile(os.path.join(source, name)):
            shutil.copyfile(os.path.join(source, name), os.path.join(dest, name))


def modules_key(tree):
    """What the built node_modules depend on: the package files, Node, the
    machine, and the fix applied to them."""
    digest = hashlib.sha256()
    for name in ("package.json", "package-lock.json"):
        with open(os.path.join(tree, name), "rb") as f:
            digest.update(f.read())
    node = subprocess.run(["node", "--version"], check=True,
                          capture_output=True, text=True).stdout.strip()
    digest.update(f"{node} {platform.machine()}".encode())
    for old, new in BUFFERS_FIXES:
        digest.update(old.encode() + new.encode())
    return digest.hexdigest()[:24]


def fix_buffers(modules):
    path = os.path.join(modules, "buffers", "index.js")
    if not os.path.isfile(path):
        return
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for old, new in BUFFERS_FIXES:
        text = text.replace(old, new)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def build_modules(tree, home, log_path):
    """ENiGMA½'s node_modules for tree in home."""
    for name in ("package.json", "package-lock.json"):
        shutil.copyfile(os.path.join(tree, name), os.path.join(home, name))
    env = dict(os.environ)
    # Native modules are built from source against the local headers.
    if "npm_config_nodedir" not in env and os.path.isfile(
            "/usr/include/node/node.h"):
        env["npm_config_nodedir"] = "/usr"
    with open(log_path, "w") as log:
        for command in (["npm", "ci", "--omit=dev", "--ignore-scripts",
                         "--no-audit", "--no-fund"],
                        ["npm", "rebuild", "--foreground-scripts"]):
            if command[1] == "rebuild":
                fix_buffers(os.path.join(home, "node_modules"))
            result = subprocess.run(command, cwd=home, env=env,
                                    stdout=log, stderr=subprocess.STDOUT,
                                    stdin=subprocess.DEVNULL)
            if result.returncode != 0:
                raise TestError(f"{' '.join(command)} failed "
                                f"(status {result.returncode}): see {log_path}")


def install_modules(tree, cache, log_path):
    """node_modules for tree, built once per key into the cache and linked
    into the tree."""
    home = real_bbs.cached(cache, modules_key(tree),
                           lambda home: build_modules(tree, home, log_path),
                           "installing ENiGMA½'s modules")
    link = os.path.join(tree, "node_modules")
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.path.join(home, "node_modules"), link)


# --------------------------------------------------------------------------
# Configuring

BOARD = "nocarrier_test"

# The example paths of the shipped door snippet, and what each is here.
SNIPPET_PATHS = ("/usr/local/bin", "/home/enigma/nocarrier",
                 "/home/enigma/enigma-bbs/drop")


def write_menus(tree, menus, snippet, paths):
    """The stock menus as ENiGMA½'s `oputil.js config new` writes them, then
    the hook-up exactly as docs/enigma.md tells a sysop."""
    os.makedirs(menus, exist_ok=True)
    templates = os.path.join(tree, "misc", "menu_templates")
    includes = []
    for template in sorted(os.listdir(templates)):
        if template == "main.in.hjson" or not template.endswith(".in.hjson"):
            continue
        name = f"{BOARD}-{template.replace('.in', '')}"
        includes.append(name)
        shutil.copyfile(os.path.join(templates, template),
                        os.path.join(menus, name))
    with open(os.path.join(templates, "main.in.hjson"), encoding="utf-8") as f:
        main = f.read().replace("%INCLUDE_FILES%", "\n\t\t".join(includes))

    # 1. The doors: the snippet beside the other menu files, its paths made
    #    those of this machine, and its name in the includes list.
    with open(snippet, encoding="utf-8") as f:
        doors = f.read()
    for example, here in zip(SNIPPET_PATHS, paths):
        if example not in doors:
            raise TestError(f"{snippet}: no {example} in it")
        doors = doors.replace(example, here)
    with open(os.path.join(menus, "nocarrier.hjson"), "w", encoding="utf-8") as f:
        f.write(doors)
    main = replace_once(main, "includes: [\n",
                        "includes: [\n\t\tnocarrier.hjson\n", "main menu")
    # 2. The login sequence: the logon door takes over the name every login
    #    goes to.
    login = os.path.join(menus, f"{BOARD}-login.hjson")
    with open(login, encoding="utf-8") as f:
        text = f.read()
    text = replace_once(text, "fullLoginSequenceLoginArt: {",
                        "nocarrierWelcome: {", login)
    with open(login, "w", encoding="utf-8") as f:
        f.write(text)
    # 3. The logoff sequence: "yes" to the confirmation goes to the door.
    main = replace_once(main, "action: @menu:fullLogoffSequencePreAd",
                        "action: @menu:nocarrierLogoff", "main menu")
    main_file = os.path.join(menus, f"{BOARD}-main.hjson")
    with open(main_file, "w", encoding="utf-8") as f:
        f.write(main)
    return main_file


def write_config(config_dir, menu_file, work, port):
    """A config.hjson (JSON is HJSON) with everything but telnet on loopback
    switched off, and every path ENiGMA½ writes to inside work."""
    def directory(name):
        path = os.path.join(work, name)
        os.makedirs(path, exist_ok=True)
        return path + "/"

    config = {
        "general": {"boardName": "nocarrier test", "menuFile": menu_file},
        "paths": {
            "config": config_dir + "/",
            "security": directory("security"),
            "logs": directory("logs"),
            "db": directory("db"),
            "modsDb": directory("db/mods"),
            "dropFiles": directory("drop"),
            "emailInbound": directory("email"),
        },
        "logging": {"rotatingFile": {"level": "debug"}},
        "loginServers": {
            "telnet": {"port": port, "address": "127.0.0.1"},
            "ssh": {"enabled": False},
            "webSocket": {"ws": {"enabled": False}, "wss": {"enabled": False}},
        },
        "messageConferences": {
            "local": {
                "name": "Local", "desc": "Local Areas", "sort": 1, "default": True,
                "areas": {"general": {"name": "General", "desc": "General",
                                      "sort": 1, "default": True}},
            }
        },
    }
    with open(os.path.join(config_dir, "config.hjson"), "w") as f:
        json.dump(config, f, indent=2)


# --------------------------------------------------------------------------
# The running BBS

class Log:
    """ENiGMA½'s own log (one JSON record a line), read as it grows."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.pending = b""
        self.records = []

    def read(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except FileNotFoundError:
            return
        self.offset += len(data)
        lines = (self.pending + data).split(b"\n")
        self.pending = lines.pop()
        for line in lines:
            with contextlib.suppress(ValueError):
                self.records.append(json.loads(line))

    def count(self, msg, **fields):
        self.read()
        return sum(1 for r in self.records if r.get("msg") == msg and
                   all(r.get(k) == v for k, v in fields.items()))

    def wait(self, msg, count, timeout, **fields):
        """Until the log holds count records msg with these fields."""
        deadline = time.monotonic() + timeout
        while self.count(msg, **fields) < count:
            if time.monotonic() > deadline:
                raise TestError(f"no {count} log records {msg!r} {fields} "
                                f"within {timeout} s (see {self.path})")
            time.sleep(0.05)


class Bbs:
    """ENiGMA½ started as `node main.js --config DIR/`, stopped by its process
    id on leaving the with-block, whatever happened inside."""

    def __init__(self, tree, config_dir, work, port):
        self.tree = tree
        self.config_dir = config_dir
        self.port = port
        self.output_path = os.path.join(work, "bbs-output.txt")
        self.log = Log(os.path.join(work, "logs", "enigma-bbs.log"))
        self.process = None

    def __enter__(self):
        output = open(self.output_path, "wb")
        self.process = subprocess.Popen(
            ["node", "main.js", "--config", self.config_dir + "/"],
            cwd=self.tree, stdin=subprocess.DEVNULL, stdout=output,
            stderr=subprocess.STDOUT, start_new_session=True)
        output.close()
        log_step(f"ENiGMA½ started, process {self.process.pid}, "
                 f"telnet on 127.0.0.1:{self.port}")
        try:
            self._wait_until_listening()
        except BaseException:
            self.stop()
            raise
        return self

    def _wait_until_listening(self):
        """Until the BBS's log says that telnet listens on the port."""
        deadline = time.monotonic() + 120
        while not self.log.count("Listening for connections", server="Telnet",
                                 port=self.port):
            if self.process.poll() is not None:
                raise TestError(f"ENiGMA½ ended with status "
                                f"{self.process.returncode}: see {self.output_path}")
            if self.log.count("Telnet server error"):
                raise TestError(f"ENiGMA½ cannot listen on port {self.port}: "
                                f"see {self.log.path}")
            if time.monotonic() > deadline:
                raise TestError("ENiGMA½ does not listen after 120 s")
            time.sleep(0.2)

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        # Its own process group, made at the start, with all it started but
        # the doors: they run in sessions of their own, on pseudo-terminals
        # whose hang-up ends them when the BBS has gone.
        real_bbs.stop_process_group(self.process, "ENiGMA½")


# --------------------------------------------------------------------------
# Callers

class Caller(real_bbs.Caller):
    """A telnet caller at the screens of ENiGMA½'s stock menus."""

    # What a caller does at the screens of the stock menus.

    def choose_log_off(self):
        """"log off" at the login matrix, without logging in."""
        self.expect(b"log off")
        self.send(b"\x1b[B\x1b[B\r")  # two down, Enter

    def log_in(self, username, password):
        """From the login matrix to the password sent."""
        self.expect(b"log off")  # the matrix, "login" chosen
        self.send(b"\r")
        self.expect(b"PASSW")
        # ENiGMA½ reads what a caller types as UTF-8.
        self.send(username.encode("utf-8") + b"\r")
        self.send(password.encode("utf-8") + b"\r")

    def log_on(self, username, password):
        """Up to the first screen after the logon door: the welcome art,
        waiting for a key."""
        self.log_in(username, password)
        self.expect_quiet_door()

    def expect_quiet_door(self):
        """Up to the next pause prompt, with no failure report of a door
        shown on the way."""
        start = self.mark
        self.expect(re.compile(re.escape(PAUSE) + rb"|" + re.escape(KEY_PROMPT)))
        shown = bytes(self.text[start:self.mark])
        if b" in module TALW" in shown:
            raise TestError(f"{self.who}: a door failed: {shown[-300:]!r}")

    def to_main_menu(self):
        """From the welcome art through the login sequence to the main
        menu's command prompt."""
        self.send(b"\r")
        for screen in (b"LAST CALLERS", b"WHO'S ONLINE"):
            self.expect(screen)
            self.expect(PAUSE)
            self.send(b"\r")
        self.expect(b"add a oneliner?")
        self.expect(b"nah")
        self.send(b"n")  # chooses "nah"; Enter takes it
        self.expect(b"nAH")
        self.send(b"\r")
        # From the second call on, the BBS offers a new scan first.
        if self.expect(re.compile(rb"Perform global newscan\?|achievements")) != \
                b"achievements":
            self.expect(b"no")
            self.send(b"n")
            self.expect(b"achievements")
        self.expect(PAUSE)
        self.send(b"\r")
        self.expect(b"MAIN MENU")
        self.expect(b"cmd:")

    def confirm_logoff(self):
        """G)oodbye at the main menu and "yes" to the confirmation, up to the
        first screen after the logoff door, the other-boards ad."""
        self.send(b"g\r")
        self.expect(b"yes")
        self.send(b"y")
        self.expect_quiet_door()


# The pause prompt of the stock theme.
PAUSE = b"smash your keyboard"
# What talwick and talwend show after a failure report.
KEY_PROMPT = b"Hit any key to return to system"
