"""Drives a real engine binary over pipes for the end-to-end tests.

Each Engine runs from a private temporary folder holding a copy of the
binary: the engine makes its program's folder the working directory and
writes its files (autosave, learning, debug.txt) there.

Under the sanitizers a report on the engine's standard error fails the
scenario, whatever the exit code: LeakSanitizer reports at the program's
exit, so an engine still running at clean-up is ended by the end of its
input (which the engine takes as "quit") rather than killed.
"""
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time


class EngineError(AssertionError):
    pass


# AddressSanitizer (LeakSanitizer's reports included) and UndefinedBehaviorSanitizer.
SANITIZER_REPORT = re.compile(r"ERROR: (Address|Leak)Sanitizer|runtime error: ")


# Under LeakSanitizer a table still held by a global at exit counts as well
# (use_globals=0): shutdown must free what start-up and the options
# allocated, not only keep pointing at it. What the programs hold on purpose
# is in lsan_held.supp. Without a sanitizer nothing reads these.
ENGINE_ENV = dict(os.environ)
ENGINE_ENV["LSAN_OPTIONS"] = ":".join(filter(None, [
    os.environ.get("LSAN_OPTIONS", ""), "use_globals=0", "fast_unwind_on_malloc=0",
    "suppressions=" + os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan_held.supp")]))


# A copy still open for writing when another thread forks stays open in that
# child until it execs, and starting the copy then fails with "Text file busy".
# Popen returns only once its child has exec'd, so copying and starting under
# one lock closes the window.
_start_lock = threading.Lock()


class Engine:
    def __init__(self, binary, folder=None, files=None, cpus=None):
        self.folder = folder or tempfile.mkdtemp(prefix="tolvan-e2e-")
        self.binary = os.path.join(self.folder, os.path.basename(binary))
        # cpus: the processors the program may run on, as `taskset` gives them.
        preexec = (lambda: os.sched_setaffinity(0, cpus)) if cpus is not None else None
        with _start_lock:
            if not os.path.exists(self.binary):
                shutil.copy2(binary, self.binary)
            for name, content in (files or {}).items():
                mode = "wb" if isinstance(content, bytes) else "w"
                with open(os.path.join(self.folder, name), mode) as f:
                    f.write(content)
            self.proc = subprocess.Popen(
                [self.binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                stderr=subprocess.PIPE, cwd="/", preexec_fn=preexec, env=ENGINE_ENV)
        self.lines = queue.Queue()
        self.log = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        # Read as it comes, so that a long report cannot fill the pipe and
        # stop the program at its exit.
        self.errors = []
        self.reported = False
        self.error_reader = threading.Thread(target=self._read_errors, daemon=True)
        self.error_reader.start()

    @property
    def multi_processor(self):
        return "-mp" in os.path.basename(self.binary)

    def _read(self):
        for raw in self.proc.stdout:
            self.lines.put(raw.decode("utf-8", "replace").rstrip("\n"))
        self.lines.put(None)

    def _read_errors(self):
        for raw in self.proc.stderr:
            self.errors.append(raw.decode("utf-8", "replace"))

    def sanitizer_report(self):
        """The standard error of the ended program when it holds a sanitizer
        report, else None."""
        self.error_reader.join(30)
        text = "".join(self.errors)
        return text if SANITIZER_REPORT.search(text) and not self.reported else None

    def send(self, text):
        """Writes one line (a newline is added unless raw bytes are given)."""
        data = text if isinstance(text, bytes) else (text + "\n").encode()
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def readline(self, timeout=10.0):
        try:
            line = self.lines.get(timeout=timeout)
        except queue.Empty:
            raise EngineError("no output within %.1fs; last lines: %r" % (timeout, self.log[-10:]))
        if line is None:
            raise EngineError("engine output ended; last lines: %r" % self.log[-10:])
        self.log.append(line)
        return line

    def expect(self, pattern, timeout=10.0):
        """Reads lines until one matches the regex; returns (match, lines read)."""
        deadline = time.monotonic() + timeout
        seen = []
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise EngineError("no line matching %r within %.1fs; saw %r" % (pattern, timeout, seen[-10:]))
            line = self.readline(left)
            seen.append(line)
            m = re.search(pattern, line)
            if m:
                return m, seen

    def handshake(self):
        self.send("uci")
        self.expect(r"^uciok$", timeout=30)
        self.isready()

    def isready(self, timeout=30):
        self.send("isready")
        self.expect(r"^readyok$", timeout=timeout)

    def close_input(self):
        self.proc.stdin.close()

    def wait(self, timeout=30):
        """The exit code; a sanitizer report fails instead."""
        try:
            code = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise EngineError("engine did not exit within %.1fs" % timeout)
        report = self.sanitizer_report()
        if report:
            self.reported = True
            raise EngineError("exit code %d with a sanitizer report:\n%s" % (code, report[-6000:]))
        return code

    def quit(self, timeout=30):
        self.send("quit")
        code = self.wait(timeout)
        return code

    def file(self, name):
        path = os.path.join(self.folder, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def cleanup(self):
        """Ends the program if it still runs and removes its folder; fails on
        a sanitizer report unless the scenario is already failing (the
        report is printed then)."""
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
                self.proc.wait(timeout=30)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()
        report = self.sanitizer_report()
        shutil.rmtree(self.folder, ignore_errors=True)
        if report:
            text = "sanitizer report of %s:\n%s" % (os.path.basename(self.binary), report[-6000:])
            if sys.exc_info()[0] is not None:
                print(text)
            else:
                raise EngineError(text)


def run_scenarios(scenarios):
    """Runs each (name, function(binary)) and reports; exit status for CTest."""
    binary = os.path.abspath(sys.argv[1])
    failed = 0
    for name, fn in scenarios:
        try:
            fn(binary)
            print("PASS", name)
        except Exception as e:  # report every scenario, then fail
            failed += 1
            print("FAIL", name, "-", e)
    sys.exit(1 if failed else 0)
