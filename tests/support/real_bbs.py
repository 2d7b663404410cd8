"""What the tests inside real BBSes share: their set-up from a source
tarball, how they run, telnet callers, and the files and mails a sysop
looks at after each call."""

import argparse
import contextlib
import fcntl
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tarfile
import time


class TestError(Exception):
    pass


def log_step(text):
    print(f"-- {text}", flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def replace_once(text, old, new, where):
    if text.count(old) != 1:
        raise TestError(f"{where}: expected {old!r} once, "
                        f"found it {text.count(old)} times")
    return text.replace(old, new)


def unpack_tarball(tarball, dest):
    """The tarball's one top directory at dest."""
    scratch = os.path.join(os.path.dirname(dest), "unpack")
    shutil.rmtree(scratch, ignore_errors=True)
    with tarfile.open(tarball) as tar:
        # Python before 3.11.4 has no extraction filters.
        if hasattr(tarfile, "data_filter"):
            tar.extractall(scratch, filter="data")
        else:
            tar.extractall(scratch)
    tops = os.listdir(scratch)
    if len(tops) != 1:
        raise TestError(f"{tarball}: expected one top directory")
    os.rename(os.path.join(scratch, tops[0]), dest)
    os.rmdir(scratch)


def start(bbs, variable):
    """The options of a test inside a real BBS (--source, --cache, --work,
    --bin, --examples), each an absolute path, with its working directory
    made afresh; None, having said so, when no source is given (the option,
    or the environment variable of that name)."""
    parser = argparse.ArgumentParser()
    for option in ("--source", "--cache", "--work", "--bin", "--examples"):
        parser.add_argument(option, default="")
    args = parser.parse_args()
    args.source = args.source or os.environ.get(variable, "")
    if not args.source:
        print(f"not configured: no {bbs} source given (CMake cache variable "
              f"{variable} or the environment variable of that name); skipped")
        return None
    for name in ("source", "cache", "work", "bin", "examples"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    return args


def install_programs(built, bindir):
    """Links in bindir, made anew, to talwick, talwend and dos-command of
    the directory built; bindir."""
    os.makedirs(bindir)
    for program in ("talwick", "talwend", "dos-command"):
        os.symlink(os.path.join(built, program), os.path.join(bindir, program))
    return bindir


def cached(cache, key, make, what):
    """cache/key, made by make(directory) unless an earlier run made it
    whole; under a lock, so that runs side by side make it once."""
    os.makedirs(cache, exist_ok=True)
    home = os.path.join(cache, key)
    done = os.path.join(home, "complete")
    with open(os.path.join(cache, key + ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(done):
            log_step(f"{what} into {home} (minutes, once)")
            shutil.rmtree(home, ignore_errors=True)
            os.makedirs(home)
            make(home)
            open(done, "w").close()
    return home


def stop_process_group(process, what):
    """Ends the process group that process leads (TERM, then KILL after 15
    seconds) unless process has ended."""
    if process is None or process.poll() is not None:
        return
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(15)
    except subprocess.TimeoutExpired:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGKILL)
        process.wait(15)
    log_step(f"{what} (process {process.pid}) stopped")


def verdict(check, log):
    """The exit status of a test whose checks are done: 1 if any failed
    (with where the BBS's log is), else 0."""
    if check.failures:
        print(f"{len(check.failures)} checks failed; the BBS's log: {log}")
        return 1
    print("passed")
    return 0


def _stop_on_signal(signum, frame):
    raise TestError(f"stopped by signal {signum}")


def run_test(main, time_limit):
    """Exits with what main returns; a failure it raises ends it with 1.
    Signals and the time limit (seconds) raise one inside main, so that its
    with-block stops the BBS however the run ends."""
    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGALRM):
        signal.signal(signum, _stop_on_signal)
    signal.alarm(time_limit)
    try:
        sys.exit(main())
    except (TestError, subprocess.CalledProcessError, OSError) as e:
        print(f"FAILED: {e}")
        sys.exit(1)


# --------------------------------------------------------------------------
# Callers

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
TTYPE, NAWS, ECHO, SGA, BINARY = 24, 31, 1, 3, 0
TTYPE_IS, TTYPE_SEND = 0, 1
CSI = re.compile(rb"\x1b\[[0-?]*[ -/]*[@-~]")


class Caller:
    """A telnet caller on an ANSI terminal of 80 by 25 in code page 437: it
    answers the option negotiation and cursor position queries, keeps what
    the BBS showed (telnet commands removed), and can hang up at any time."""

    def __init__(self, port, who):
        self.who = who
        self.sock = socket.create_connection(("127.0.0.1", port), 10)
        self.sock.settimeout(0.2)
        self.screen = bytearray()  # all the BBS showed
        self.scanned = 0
        self.text = bytearray()  # the same without ANSI sequences
        self.mark = 0  # in text: where the next expect looks from
        self.raw = b""

    def close(self):
        """Hangs up: the carrier drops."""
        with contextlib.suppress(OSError):
            self.sock.close()

    def send(self, data):
        self.sock.sendall(data)

    def _negotiate(self, command, option):
        if command == DO:
            reply = WILL if option in (TTYPE, NAWS, BINARY) else WONT
            self.send(bytes([IAC, reply, option]))
            if option == NAWS:
                self.send(bytes([IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE]))
        elif command == WILL:
            reply = DO if option in (ECHO, SGA, BINARY) else DONT
            self.send(bytes([IAC, reply, option]))

    def _take(self, data):
        """Telnet commands out of data, answered; the rest to the screen."""
        data = self.raw + data
        self.raw = b""
        i = 0
        while i < len(data):
            byte = data[i]
            if byte != IAC:
                self.screen.append(byte)
                i += 1
                continue
            if i + 1 >= len(data):
                self.raw = data[i:]
                break
            command = data[i + 1]
            if command == IAC:
                self.screen.append(IAC)
                i += 2
            elif command in (DO, DONT, WILL, WONT):
                if i + 2 >= len(data):
                    self.raw = data[i:]
                    break
                self._negotiate(command, data[i + 2])
                i += 3
            elif command == SB:
                end = data.find(bytes([IAC, SE]), i)
                if end < 0:
                    self.raw = data[i:]
                    break
                if data[i + 2:i + 4] == bytes([TTYPE, TTYPE_SEND]):
                    self.send(bytes([IAC, SB, TTYPE, TTYPE_IS]) + b"ansi" +
                              bytes([IAC, SE]))
                i = end + 2
            else:
                i += 2
        self._read_screen()

    def _read_screen(self):
        """The new screen bytes into text, without the ANSI control
        sequences; a query of the cursor position is answered with home,
        what a terminal that has just been cleared says."""
        screen = self.screen
        i = self.scanned
        while i < len(screen):
            if screen[i] != 0x1B:
                self.text.append(screen[i])
                i += 1
                continue
            match = CSI.match(screen, i)
            if match is None:
                if len(screen) - i < 32:
                    break  # the rest of the sequence is still to come
                i += 1  # no sequence: the escape alone
                continue
            if match.group() == b"\x1b[6n":
                self.send(b"\x1b[1;1R")
            i = match.end()
        self.scanned = i

    def pump(self):
        """Reads what has arrived; False when the BBS has hung up (a BBS
        that hangs up on keys it has not read resets the connection)."""
        try:
            data = self.sock.recv(65536)
        except socket.timeout:
            return True
        except ConnectionResetError:
            return False
        if not data:
            return False
        self._take(data)
        return True

    def expect(self, pattern, timeout=30):
        """Waits for pattern (bytes or a compiled regex) to appear in the
        text on the screen after what earlier expects took, and takes it."""
        deadline = time.monotonic() + timeout
        while True:
            if isinstance(pattern, bytes):
                at = self.text.find(pattern, self.mark)
                end = at + len(pattern)
            else:
                match = pattern.search(self.text, self.mark)
                at, end = (match.start(), match.end()) if match else (-1, 0)
            if at >= 0:
                self.mark = end
                return bytes(self.text[at:end])
            if time.monotonic() > deadline:
                tail = bytes(self.text[self.mark:])[-800:]
                raise TestError(f"{self.who}: {pattern!r} not shown within "
                                f"{timeout} s; the screen ends with {tail!r}")
            if not self.pump():
                tail = bytes(self.text[self.mark:])[-800:]
                raise TestError(f"{self.who}: the BBS hung up while waiting "
                                f"for {pattern!r}; the screen ends with {tail!r}")

    def press_key_until(self, done, tries=10):
        """A key, and another each second while done() is false: a key
        that comes while a program is still flushing its keyboard is lost,
        as on a real terminal."""
        for _ in range(tries):
            self.send(b" ")
            deadline = time.monotonic() + 1
            while time.monotonic() < deadline:
                if done():
                    return
                if not self.pump():
                    raise TestError(f"{self.who}: the BBS hung up")
        raise TestError(f"{self.who}: {tries} keys went unanswered")

    def wait_for_hang_up(self, timeout=30, key=True):
        """A key at the last screen, if any, then nothing until the BBS
        hangs up."""
        deadline = time.monotonic() + timeout
        if key:
            self.send(b"\r")
        while self.pump():
            if time.monotonic() > deadline:
                raise TestError(f"{self.who}: the BBS did not hang up within "
                                f"{timeout} s")


# --------------------------------------------------------------------------
# What the sysop finds

def utf8(name):
    return name.decode("cp437").encode("utf-8")


# The domain of the sample slmail's addresses where no SLMAIL_DOMAIN is set
# (the tests set none): the host's name, or localhost for a name no
# address can hold.
HOST = os.uname().nodename
DOMAIN = (HOST if re.fullmatch(r"[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)*", HOST)
          else "localhost").encode()


def report(name, count):
    """The report mailed to the sysop as the sample slmail delivers it: its
    To: header, and its body (in UTF-8, DOS line ends made Unix ones) with
    the name in print zones of 14, then the count."""
    zone = utf8(name) + b" " * (14 - len(name) % 14)
    return (b'"sysop" <sysop@' + DOMAIN + b">",
            zone + b"has dropped carrier to log off, and has been notified.\n" +
            zone + b"has been warned  " + str(count).encode() + b"  times.\n")


class Check:
    """The files a sysop looks at: each node's directory (node_dir(node) is
    its path) and the Maildirs of the sample slmail."""

    def __init__(self, node_dir):
        self.node_dir = node_dir
        self.failures = []

    def fail(self, text):
        print(f"FAILED: {text}", flush=True)
        self.failures.append(text)

    def file(self, node, name, expected):
        """expected: the bytes, or None for no such file."""
        path = os.path.join(self.node_dir(node), name)
        try:
            with open(path, "rb") as f:
                actual = f.read()
        except FileNotFoundError:
            actual = None
        if actual != expected:
            self.fail(f"{path}: {actual!r}, expected {expected!r}")

    def node(self, node, marker, ledger):
        """The marker names the caller on line last (CR LF); the ledger has a
        record for each warning."""
        self.file(node, "dropcr.chk", None if marker is None else marker + b"\r\n")
        self.file(node, "warning.lst",
                  None if ledger is None else b"".join(n + b"\r\n" for n in ledger))
        # The report is mailed and removed at once.
        self.file(node, "dropcr.per", None)

    def new_mail(self, maildir, expected):
        """The messages delivered into maildir since the last look, as (To:,
        body), in any order, each with the headers of a mail reader's
        message; looking moves them to cur/ as a reader would."""
        new = os.path.join(maildir, "new")
        names = sorted(os.listdir(new)) if os.path.isdir(new) else []
        messages = []
        for name in names:
            with open(os.path.join(new, name), "rb") as f:
                head, _, body = f.read().partition(b"\n\n")
            headers = dict(line.split(b": ", 1) for line in head.split(b"\n"))
            for field, value in ((b"Subject", b"Dropped Carrier"),
                                 (b"MIME-Version", b"1.0"),
                                 (b"Content-Type", b"text/plain; charset=UTF-8")):
                if headers.get(field) != value:
                    self.fail(f"mail {name}: {field!r} is {headers.get(field)!r}")
            for field in (b"From", b"Date", b"Message-ID"):
                if field not in headers:
                    self.fail(f"mail {name}: no {field!r} header")
            messages.append((headers.get(b"To"), body))
            os.rename(os.path.join(new, name),
                      os.path.join(maildir, "cur", name + ":2,S"))
        if sorted(messages) != sorted(expected):
            self.fail(f"mail delivered: {messages!r}, expected {expected!r}")
