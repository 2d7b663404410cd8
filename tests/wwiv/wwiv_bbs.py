"""A real WWIV BBS for the end-to-end test: built once from its source into
a cache, set up with two telnet nodes and the shipped hooks, run by wwivd
on a loopback port, and called by telnet callers."""

import contextlib
import glob
import hashlib
import json
import os
import platform
import pty
import re
import shutil
import signal
import subprocess
import threading
import time

import real_bbs
from real_bbs import TestError, log_step, replace_once, unpack_tarball

# --------------------------------------------------------------------------
# Building

# wwivd listens on every address; the test's BBS on the loopback only.
LOOPBACK_PATCH = ("core/net.cpp", b"my_addr.sin_addr.s_addr = INADDR_ANY;",
                  b"my_addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);")
# Debian's packages in place of vcpkg: WWIV includes cereal's bundled
# rapidjson, which Debian's cereal leaves out, and Debian's cpp-httplib is a
# library, not header-only.
CONFIGURE = ["-G", "Ninja", "-DCMAKE_TOOLCHAIN_FILE=", "-DCMAKE_BUILD_TYPE=Release",
             "-DWWIV_BUILD_TESTS=OFF", "-DWWIV_SSH_CRYPTLIB=OFF",
             "-DCMAKE_CXX_STANDARD_LIBRARIES=-lcpp-httplib"]
# Other builds share the machine: a few jobs keep a cold build to minutes.
BUILD_JOBS = int(os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or
                 min(6, os.cpu_count() or 1))


def find_source(source):
    """The WWIV source tarball: source itself, or the newest wwiv-*.tar.xz
    in the directory source."""
    if os.path.isfile(source):
        return source
    tarballs = sorted(glob.glob(os.path.join(source, "wwiv-*.tar.xz")))
    if not tarballs:
        raise TestError(f"{source}: neither a WWIV tarball nor a directory "
                        "with wwiv-*.tar.xz")
    return tarballs[-1]


def build_key(tarball):
    """What the build depends on: the source, how it is patched and
    configured, the compiler and the machine."""
    digest = hashlib.sha256()
    with open(tarball, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    compiler = subprocess.run(["c++", "--version"], check=True,
                              capture_output=True, text=True).stdout
    digest.update(repr((LOOPBACK_PATCH, CONFIGURE, compiler.splitlines()[0],
                        platform.machine())).encode())
    return digest.hexdigest()[:24]


def run_logged(command, log, **options):
    log.write(f"$ {' '.join(command)}\n".encode())
    log.flush()
    result = subprocess.run(command, stdout=log, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL, **options)
    if result.returncode != 0:
        raise TestError(f"{command[0]} failed (status {result.returncode}): "
                        f"see {log.name}")


def build(tarball, home, log):
    """WWIV installed into home/bbs, with what a program needs to use its
    library: its headers in home/include, the library in home/lib. The
    sources and the build tree are removed after."""
    work = home + ".build"
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    tree = os.path.join(work, "wwiv")
    unpack_tarball(tarball, tree)
    name, old, new = LOOPBACK_PATCH
    with open(os.path.join(tree, name), "rb") as f:
        text = f.read()
    with open(os.path.join(tree, name), "wb") as f:
        f.write(replace_once(text, old, new, name))
    include = os.path.join(home, "include")
    for header in glob.glob(os.path.join(tree, "*", "**", "*.h"), recursive=True):
        relative = os.path.relpath(header, tree)
        os.makedirs(os.path.join(include, os.path.dirname(relative)), exist_ok=True)
        shutil.copyfile(header, os.path.join(include, relative))
    os.makedirs(os.path.join(include, "cereal", "external"))
    os.symlink("/usr/include/rapidjson",
               os.path.join(include, "cereal", "external", "rapidjson"))
    objects = os.path.join(work, "build")
    run_logged(["cmake", "-S", tree, "-B", objects, *CONFIGURE,
                f"-DCMAKE_CXX_FLAGS=-I{include}"], log)
    run_logged(["cmake", "--build", objects, "--parallel", str(BUILD_JOBS)], log)
    run_logged(["cmake", "--install", objects, "--prefix",
                os.path.join(home, "bbs")], log)
    os.makedirs(os.path.join(home, "lib"))
    for library in ("sdk/libsdk.a", "core/libcore.a"):
        shutil.copy(os.path.join(objects, library), os.path.join(home, "lib"))
    shutil.rmtree(work)


def install_wwiv(source, cache, log_path):
    """The built WWIV for this source, from the cache or built into it: the
    directory with bbs/ (WWIV as installed, before its set-up), include/ and
    lib/."""
    tarball = find_source(source)

    def make(home):
        with open(log_path, "wb") as log:
            build(tarball, home, log)

    return real_bbs.cached(cache, build_key(tarball), make,
                           f"building WWIV from {tarball} with {BUILD_JOBS} jobs")


def build_make_users(installed, source, program):
    """The program that makes WWIV users, against the installed library."""
    subprocess.run(["c++", "-std=c++17", "-O1", "-I",
                    os.path.join(installed, "include"), "-o", program, source,
                    os.path.join(installed, "lib", "libsdk.a"),
                    os.path.join(installed, "lib", "libcore.a"), "-lfmt"],
                   check=True)


# --------------------------------------------------------------------------
# Setting up

def set_up_bbs(installed, make_users, bbs, port, nodes, local_node, users):
    """A BBS at bbs from the installed WWIV, as its set-up program makes
    one, with telnet nodes 1 to nodes on the loopback port, and users (a
    list of (handle, real name, password), as bytes) numbered from 1."""
    shutil.copytree(os.path.join(installed, "bbs"), bbs, symlinks=True)
    subprocess.run(["./wwivconfig", "--initialize"], cwd=bbs, check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    path = os.path.join(bbs, "data", "wwivd.json")
    with open(path, encoding="utf-8") as f:
        config = json.load(f)
    wwivd = config["wwivd"]
    wwivd.update(telnet_port=port, ssh_port=-1, http_port=-1,
                 do_beginday_event=False)
    wwivd["bbses"][0].update(start_node=1, end_node=nodes, local_node=local_node)
    # Several callers from 127.0.0.1, and no look-ups on the network.
    wwivd["blocking"].update(use_dns_rbl=False, use_dns_cc=False,
                             auto_blocklist=False, use_badip_txt=False,
                             use_goodip_txt=False, max_concurrent_sessions=8)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(config, f, indent=4)
    subprocess.run([make_users, bbs] +
                   [field for user in users for field in user], check=True)


def hook_up(bbs, logon, logoff):
    """The two lines of wwiv.ini, as the README tells a sysop to write them
    in place of the commented-out ones."""
    path = os.path.join(bbs, "wwiv.ini")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text = replace_once(text, "\n;LOGON_CMD ", f"\nLOGON_CMD = {logon} %N %R\n;", path)
    text = replace_once(text, "\n;LOGOFF_CMD ", f"\nLOGOFF_CMD = {logoff} %N\n;", path)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


# --------------------------------------------------------------------------
# The running BBS

class Terminal:
    """wwivd's terminal: its standard input and output on a pseudo-terminal,
    all it shows kept in memory and in a file (the log a sysop reads)."""

    def __init__(self, path):
        self.path = path
        self.master, self.slave = pty.openpty()
        self.output = bytearray()
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)

    def start(self):
        self.reader.start()

    def _read(self):
        with open(self.path, "wb") as log:
            while True:
                try:
                    data = os.read(self.master, 65536)
                except OSError:  # every writer has gone
                    return
                if not data:
                    return
                log.write(data)
                log.flush()
                with self.lock:
                    self.output += data

    def text(self):
        with self.lock:
            return bytes(self.output)

    def count(self, pattern):
        return len(re.findall(pattern, self.text()))

    def wait(self, pattern, count, timeout):
        deadline = time.monotonic() + timeout
        while self.count(pattern) < count:
            if time.monotonic() > deadline:
                raise TestError(f"wwivd's terminal has no {count} times "
                                f"{pattern!r} within {timeout} s (see {self.path})")
            time.sleep(0.05)

    def close(self):
        for fd in (self.slave, self.master):
            with contextlib.suppress(OSError):
                os.close(fd)
        self.reader.join(5)


class Wwivd:
    """wwivd started in the BBS directory on a terminal of its own, with the
    plain environment of a service (and the variables of environment), and
    stopped by its process group (the nodes, the hooks and what they start
    with it) on leaving the with-block, whatever happened inside."""

    def __init__(self, bbs, port, log_path, environment):
        self.bbs = bbs
        self.port = port
        self.environment = dict(environment, PATH="/usr/bin:/bin", HOME=bbs)
        self.terminal = Terminal(log_path)
        self.process = None

    def __enter__(self):
        try:
            self.process = subprocess.Popen(
                # Its log of level 1 tells when it is done with a call.
                ["./wwivd", "--v=1"], cwd=self.bbs, stdin=self.terminal.slave,
                stdout=self.terminal.slave, stderr=self.terminal.slave,
                env=self.environment,
                start_new_session=True)
            self.terminal.start()
            log_step(f"wwivd started, process {self.process.pid}, telnet on "
                     f"127.0.0.1:{self.port}")
            self.terminal.wait(rb"Listening to TELNET on port: %d\b" % self.port,
                               1, 60)
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        real_bbs.stop_process_group(self.process, "wwivd and its nodes")
        if self.process is not None:
            # What is left of the group: a node that outlived wwivd.
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.process.pid, signal.SIGKILL)
        self.terminal.close()

    def wait_until_done(self, node, exits, calls):
        """Until node has ended its call number exits, and wwivd is done
        with calls calls in all: wwivd gives a new caller the lowest free
        node, and takes a node back only after it has logged the node's
        end. It closes the socket of a call a second time after that (the
        first time was when it started the node), and so the socket of a
        call that it took in the meantime, which it would drop."""
        self.terminal.wait(rb"Node #%d exited" % node, exits, 60)
        self.terminal.wait(rb"Exiting HandleConnection \(launch_node\)", calls, 30)


# --------------------------------------------------------------------------
# Callers

# The pause prompt, and the main menu's prompt in the stock menus.
PAUSE = b"More? [Y/n/c]"
MAIN_MENU = re.compile(rb"\[\d+\] \[General\]: ")


class Caller(real_bbs.Caller):
    """A telnet caller at WWIV's stock screens. WWIV drops what a caller
    typed ahead at a pause, so each key waits for its prompt; and the keys
    that come while it shows a file, which lets a caller cut it short."""

    def log_on(self, handle, password):
        """From the login prompt through the logon screens, whose end runs
        the logon command, to the caller's information; the node (WWIV's
        instance) the call landed on."""
        self.expect(b"NN:")
        self.send(handle + b"\r")
        self.expect(b"PW:")
        self.send(password + b"\r")
        while True:
            shown = self.expect(re.compile(re.escape(PAUSE) +
                                           rb"|Instance\.+ (\d+)\r"))
            if shown != PAUSE:
                return int(shown.split()[-1])
            self.send(b"\r")

    def to_main_menu(self):
        """No new scan, and the main menu's prompt."""
        self.expect(b"Scan All Message Areas For New Messages? ")
        self.send(b"n")
        self.expect(MAIN_MENU)

    def log_off(self):
        """O)ff at the main menu and O)ff the BBS, up to the hang-up after
        the good-bye screen (the logoff command runs before it)."""
        self.send(b"o")
        self.expect(b"What would you like to do?")
        # That menu is a file WWIV shows: a key that comes before it has
        # shown the last line is taken for cutting it short, and another
        # key is needed. A second O)ff after the first is one too many for
        # nothing: the BBS hangs up.
        for _ in range(5):
            self.send(b"o")
            try:
                self.expect(b"Time on   = ", timeout=2)
                break
            except TestError:
                continue
        self.expect(b"Thank You for calling")
        self.wait_for_hang_up(key=False)
        self.close()
