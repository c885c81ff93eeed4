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


# Wall-clock margins are multiplied by this: the sanitizer builds set 10
# (CMakeLists.txt); set it by hand for a machine slower than the tests expect.
TIME_SCALE = float(os.environ.get("TOLVAN_TIME_SCALE", "1"))


def waited_for_processor(pid, tid):
    """Seconds the thread has spent ready to run but waiting for a processor
    (the kernel's scheduler statistics); None where the kernel keeps none or
    the thread is gone."""
    try:
        with open("/proc/%d/task/%d/schedstat" % (pid, tid)) as f:
            return int(f.read().split()[1]) / 1e9
    except (OSError, IndexError, ValueError):
        return None


def warn(text):
    """Said loudly: stderr reaches the test log and ctest --output-on-failure."""
    print("WARNING: " + text, file=sys.stderr, flush=True)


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
        # When the last line read arrived (the reader's clock).
        self.arrived = None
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
            self.lines.put((raw.decode("utf-8", "replace").rstrip("\n"), time.monotonic()))
        self.lines.put((None, time.monotonic()))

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
        """Writes one line (a newline is added unless raw bytes are given);
        returns the time the engine could read it."""
        data = text if isinstance(text, bytes) else (text + "\n").encode()
        self.proc.stdin.write(data)
        self.proc.stdin.flush()
        return time.monotonic()

    def readline(self, timeout=10.0):
        try:
            line, self.arrived = self.lines.get(timeout=timeout)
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

    def waited(self, watcher="reader"):
        """Seconds the engine's main thread (it reads the commands and writes
        the answers) and the script's thread that watches for the answer (the
        reader of the output, or the caller for an exit) have waited for a
        processor, so far: time a loaded machine withheld, not the engine's."""
        tid = self.reader.native_id if watcher == "reader" else threading.get_native_id()
        total = 0.0
        for pid, t in ((self.proc.pid, self.proc.pid), (os.getpid(), tid)):
            w = waited_for_processor(pid, t)
            if w is None:
                _note_no_schedstat()
                return None
            total += w
        return total

    def send_timed(self, text, watcher="reader"):
        """send() for an answer timed by answer_time()."""
        waited = self.waited(watcher)
        return self.send(text), waited, watcher

    def answer_time(self, sent, end=None):
        """Seconds from send_timed()'s write to the arrival of the last line
        read (or to end), and how many of them the engine and the watcher
        spent waiting for a processor: (seconds, waited)."""
        at, before, watcher = sent
        took = (self.arrived if end is None else end) - at
        after = self.waited(watcher)
        if before is None or after is None:
            return took, 0.0
        return took, min(max(after - before, 0.0), took)

    def check_answer_time(self, sent, limit, what, end=None):
        """Asserts that the answer came within limit seconds (times
        TIME_SCALE) of the engine's own time: waiting for a processor on a
        loaded machine does not count. Returns (seconds, waited)."""
        took, waited = self.answer_time(sent, end)
        text = "%s after %.0f ms, %.0f ms of them waiting for a processor; limit %.0f ms" % (
            what, took * 1000, waited * 1000, limit * TIME_SCALE * 1000)
        if took - waited >= limit * TIME_SCALE:
            raise EngineError(text)
        print(text, flush=True)
        return took, waited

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

    def exited(self, timeout=30):
        """Waits for the program to end; returns the time the calling thread
        saw it end. The exit is left to collect, so that waited() can still
        read the main thread's statistics."""
        killed = []
        killer = threading.Timer(timeout, lambda: (killed.append(True), self.proc.kill()))
        killer.start()
        os.waitid(os.P_PID, self.proc.pid, os.WEXITED | os.WNOWAIT)
        end = time.monotonic()
        killer.cancel()
        if killed:
            raise EngineError("engine did not exit within %.1fs" % timeout)
        return end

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


_schedstat_noted = []


def _note_no_schedstat():
    if not _schedstat_noted:
        _schedstat_noted.append(True)
        warn("the kernel keeps no scheduler statistics (/proc/PID/task/TID/schedstat): "
             "time spent waiting for a processor counts against the engine")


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
