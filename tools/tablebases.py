#!/usr/bin/env python3
"""Makes the endgame tables a user points NalimovPath at (make tablebases).

Every table of three to MEN men the engine knows (tolvan-tbgen --list) is
solved, written compressed for both sides to move and checked by
tolvan-tbgen, one table a process, as many at once as JOBS and the memory
allow; a table starts once the tables its captures and promotions reach are
there, since its check reads them. Tables whose files are already there and
whole are skipped, so a run that was stopped goes on where it stopped. A
table file that is there but not whole, on which the engine would stop, is
first set aside under a name the engine does not register (".damaged"
appended) and its table made again. tolvan-tbgen writes a table into a
hidden folder of its own and gives the files their names only when both
are written and checked: a stopped run leaves nothing under a name the
engine registers, and the next run removes what it left.

Tables that need more memory than the run may use are left out and named,
which is no failure. Each table made here leaves its time in DIR/.timings;
a five-men run is announced with its count, disk and time estimated from
the four-men tables timed there (or, without them, from a four-men table
of the run made for the purpose)."""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TIMINGS = ".timings"
# The five-men estimate's sample when the folder holds no four-men timings:
# this table when the run has it, else the run's quickest four-men table.
SAMPLE_TABLE = "krkn"
# Memory the running tables may take, of what the system has available.
MEMORY_SHARE = 0.85
# Appended to the name of a damaged file: the engine registers no such name.
SET_ASIDE = ".damaged"
STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
# The stop signals received. The handler only notes them, and the run stops
# where it looks: never between starting a process and recording it, nor
# halfway through its cleaning when a second one comes.
received = []


class Table:
    def __init__(self, line, index):
        name, memory, work, entries, reached = line.split("\t")
        self.name = name
        self.index = index
        self.memory = int(memory)
        self.work = int(work)
        self.entries = int(entries)
        self.reached = reached.split()

    @property
    def men(self):
        return len(self.name)


def fail(message, code=1):
    print("make tablebases: " + message, file=sys.stderr, flush=True)
    sys.exit(code)


def say(message):
    try:
        print(message, flush=True)
    except OSError:
        # Nobody reads any more (a closed pipe, a terminal gone): the run
        # goes on, and stops cleanly if a signal says so.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())


def plural(n, word):
    return "%d %s%s" % (n, word, "" if n == 1 else "s")


def note_signal(signum, _frame):
    received.append(signum)


def stop_signal(code):
    """The stop signal that ended a child, if one did: a Ctrl-C reaches the
    children too, maybe before the run notes it."""
    return -code if code is not None and code < 0 and -code in STOP_SIGNALS else None


def staging(folder, name):
    return os.path.join(folder, "." + name + ".partial")


def remove_staging(folder, names):
    for name in names:
        shutil.rmtree(staging(folder, name), ignore_errors=True)


def engine_exit_reason(folder, name):
    """What the engine wrote on a fatal exit during a table's check: it works
    in the table's staging folder."""
    try:
        with open(os.path.join(staging(folder, name), "debug.txt"), errors="replace") as f:
            text = " ".join(f.read().split())
    except OSError:
        return ""
    return text and "%s: the engine stopped its check: %s" % (name, text)


class Run:
    """The processes of one run, and what to do when it stops."""

    def __init__(self):
        self.running = {}  # name -> (process, start, folder of its staging)
        self.done = set()

    def start(self, name, command, folder):
        self.running[name] = (subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                               text=True), time.monotonic(), folder)

    def ended(self):
        """(name, return code, why it failed, seconds) of each process that
        has ended, failures last. What a failed one left is removed."""
        ended = []
        for name, (process, start, folder) in list(self.running.items()):
            if process.poll() is None:
                continue
            del self.running[name]
            code = process.returncode
            why = process.stderr.read().strip()
            process.stderr.close()
            if code != 0:
                why = why or engine_exit_reason(folder, name) or "%s: tolvan-tbgen %s" % (
                    name, "ended by signal %d" % -code if code < 0 else "ended with %d" % code)
                remove_staging(folder, [name])
            ended.append((name, code, why, time.monotonic() - start))
        return sorted(ended, key=lambda e: e[1] != 0)

    def stop_all(self):
        """Ends the processes still running and removes what they left. A
        signal that comes meanwhile (a second Ctrl-C) kills them at once;
        the cleaning is still done."""
        seen = len(received)
        for process, _, _ in self.running.values():
            if process.poll() is None:
                process.terminate()
        deadline = time.monotonic() + 30
        for process, _, _ in self.running.values():
            while process.poll() is None:
                if len(received) > seen or time.monotonic() > deadline:
                    process.kill()
                    process.wait()
                else:
                    time.sleep(0.02)
        for name, (_, _, folder) in self.running.items():
            remove_staging(folder, [name])
        self.running.clear()

    def stop_if_signalled(self, code=None):
        """Ends the run with status 128 + the signal once a stop signal has
        come or has ended a child (code: its return code)."""
        signum = received[0] if received else stop_signal(code)
        if signum is None:
            return
        self.stop_all()
        fail("stopped by signal %d: the %d tables made are kept, no part of the others is; run it again to go on"
             % (signum, len(self.done)), 128 + signum)


def run_tool(run, tbgen, args):
    done = subprocess.run([tbgen] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        run.stop_if_signalled(done.returncode)
        fail("%s %s: %s" % (os.path.basename(tbgen), " ".join(args), done.stderr.strip()))
    return done.stdout.splitlines()


def with_reached(tables, wanted):
    """The wanted tables and every table they reach, in the engine's order."""
    by_name = {t.name: t for t in tables}
    need, todo = set(), list(wanted)
    while todo:
        name = todo.pop()
        if name not in by_name:
            fail("no table %s of three to five men" % name, 2)
        if name not in need:
            need.add(name)
            todo.extend(by_name[name].reached)
    return [t for t in tables if t.name in need]


def available_memory():
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 4 << 30


def table_bytes(folder, name):
    """The bytes of the table's files the engine registers (plain, else
    compressed)."""
    total = 0
    for side in ("nbw", "nbb"):
        plain = os.path.join(folder, "%s.%s" % (name, side))
        for path in (plain, plain + ".emd"):
            if os.path.isfile(path):
                total += os.path.getsize(path)
                break
    return total


def read_timings(folder):
    timings = {}
    try:
        with open(os.path.join(folder, TIMINGS)) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2:
                    timings[parts[0]] = float(parts[1])
    except (OSError, ValueError):
        pass
    return timings


def record_timing(folder, name, seconds):
    try:
        with open(os.path.join(folder, TIMINGS), "a") as f:
            f.write("%s %.2f\n" % (name, seconds))
    except OSError as e:
        say("make tablebases: cannot record the time of %s: %s" % (name, e.strerror))


def human_bytes(n):
    for unit in ("bytes", "KB", "MB", "GB"):
        if n < 1024 or unit == "GB":
            return ("%d %s" % (n, unit)) if unit == "bytes" else ("%.1f %s" % (n, unit))
        n /= 1024.0


def human_time(seconds):
    if seconds < 120:
        return "%d s" % seconds
    if seconds < 7200:
        return "%d min" % round(seconds / 60)
    return "%.1f h" % (seconds / 3600)


def set_aside_damaged(run, tbgen, folder, known, names, plan):
    """Sets aside each file of a table the engine knows that is in the folder
    but not whole, since the engine would stop on it, and says which."""
    for line in run_tool(run, tbgen, ["--damaged", folder] + [t.name for t in known]):
        path, why = line.split("\t", 1)
        name = os.path.basename(path)
        table = name.split(".")[0]
        then = ("%s %s made again" % (table, "would be" if plan else "is") if table in names else
                "%s is not among this run's tables (TB_TABLES=%s makes it)" % (table, table))
        if plan:
            say("%s is not whole (%s): it would be set aside as %s; %s" % (name, why, name + SET_ASIDE, then))
            continue
        try:
            os.replace(path, path + SET_ASIDE)
        except OSError as e:
            fail("cannot set aside %s, which is not whole (%s): %s" % (path, why, e.strerror or e))
        say("%s is not whole (%s): set aside as %s; %s" % (name, why, name + SET_ASIDE, then))


def measure_rates(run, tbgen, known, tables, folder):
    """Seconds per store entry solved and disk bytes per file entry, from the
    four-men tables timed in this folder, or from a four-men table of the
    run made for it."""
    timings = read_timings(folder)
    timed = [t for t in known if t.men == 4 and t.name in timings and table_bytes(folder, t.name)]
    if timed:
        seconds = sum(timings[t.name] for t in timed)
        return (seconds / sum(t.work for t in timed),
                sum(table_bytes(folder, t.name) for t in timed) / sum(t.entries for t in timed),
                "the %d four-men tables timed here" % len(timed))
    # Every five-men table reaches four-men ones by its captures.
    four = [t for t in tables if t.men == 4] or [t for t in known if t.men == 4]
    sample = next((t for t in four if t.name == SAMPLE_TABLE), None) or min(four, key=lambda t: t.work)
    with tempfile.TemporaryDirectory() as scratch:
        run.start(sample.name, [tbgen, "--compress", "--quiet", scratch, sample.name], scratch)
        while run.running:
            run.stop_if_signalled()
            time.sleep(0.05)
            for _, code, why, seconds in run.ended():
                if code != 0:
                    run.stop_if_signalled(code)
                    fail("the sample %s for the five-men estimate failed: %s" % (sample.name, why))
        return (seconds / sample.work, table_bytes(scratch, sample.name) / sample.entries,
                "%s made for the purpose" % sample.name)


def announce_five_men(run, tbgen, known, tables, make, folder, jobs, budget):
    five = [t for t in make if t.men == 5]
    if not five:
        return
    per_work, per_entry, source = measure_rates(run, tbgen, known, tables, folder)
    cpu = sum(t.work for t in five) * per_work
    # Bounded by the processors, by the memory the tables hold while they
    # run, and by the longest table.
    wall = max([cpu / jobs, sum(t.work * per_work * t.memory for t in five) / budget] +
               [t.work * per_work for t in five])
    say("five men: %s to make, about %s on disk and %s here (%s of processor time; estimated from %s)"
        % (plural(len(five), "table"), human_bytes(sum(t.entries for t in five) * per_entry), human_time(wall),
           human_time(cpu), source))


def left_out_for_memory(todo, budget):
    """The tables to make that need more memory than the budget, and those
    that wait for them."""
    left = {t.name for t in todo if t.memory > budget}
    grew = True
    while grew:
        more = {t.name for t in todo if t.name not in left and any(r in left for r in t.reached)}
        left |= more
        grew = bool(more)
    return [t for t in todo if t.name in left]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tbgen", required=True, help="the tolvan-tbgen program")
    parser.add_argument("--dir", required=True, help="the folder the tables go to")
    parser.add_argument("--men", default="4", help="3, 4 or 5: tables of three up to that many men")
    parser.add_argument("--jobs", default=str(os.cpu_count() or 1), help="tables made at once, at most")
    parser.add_argument("--check", default="100000", help="positions each table's check reads (0: all)")
    parser.add_argument("--tables", default="", help="these tables (and those they reach) only")
    parser.add_argument("--memory", default="",
                        help="bytes the tables made at once may take (default: %d%% of the memory free)"
                        % round(MEMORY_SHARE * 100))
    parser.add_argument("--plan", action="store_true",
                        help="say what the run would make, with the five-men estimate, and make nothing")
    parser.add_argument("--spoil", default="", help="for tests: this table is written with a wrong entry")
    args = parser.parse_args()

    if args.men not in ("3", "4", "5"):
        fail("TB_MEN is 3, 4 or 5 (tables of three men up to that many), not '%s'" % args.men, 2)
    if not args.jobs.isdigit() or int(args.jobs) < 1:
        fail("JOBS is a count of one or more, not '%s'" % args.jobs, 2)
    if not args.check.isdigit():
        fail("TB_CHECK is a count of positions, not '%s'" % args.check, 2)
    if args.memory and (not args.memory.isdigit() or int(args.memory) < 1):
        fail("--memory is a count of bytes, not '%s'" % args.memory, 2)
    if not os.access(args.tbgen, os.X_OK):
        fail("no program %s (make build)" % args.tbgen)
    men, jobs, folder = int(args.men), int(args.jobs), args.dir

    run = Run()
    for signum in STOP_SIGNALS:
        signal.signal(signum, note_signal)
    known = [Table(line, i) for i, line in enumerate(run_tool(run, args.tbgen, ["--list", "5"]))]
    if args.tables:
        tables = with_reached(known, args.tables.replace(",", " ").split())
    else:
        tables = [t for t in known if t.men <= men]
    names = [t.name for t in tables]

    if not args.plan:
        try:
            os.makedirs(folder, exist_ok=True)
            probe_fd, probe_path = tempfile.mkstemp(prefix=".write-test-", dir=folder)
            os.close(probe_fd)
            os.unlink(probe_path)
        except OSError as e:
            fail("cannot write tables into %s: %s" % (folder, e.strerror or e))
        remove_staging(folder, names)
    set_aside_damaged(run, args.tbgen, folder, known, names, args.plan)

    run.done = set(run_tool(run, args.tbgen, ["--whole", folder] + names))
    done = run.done
    todo = [t for t in tables if t.name not in done]
    budget = int(args.memory) if args.memory else available_memory() * MEMORY_SHARE
    left_out = left_out_for_memory(todo, budget)
    make = [t for t in todo if t not in left_out]
    sizes = sorted({t.men for t in tables})
    say("%s of %s men into %s: %d there already, %d to make, %d at a time at most"
        % (plural(len(tables), "table"), "%d to %d" % (sizes[0], sizes[-1]) if len(sizes) > 1 else sizes[0],
           folder, len(done), len(make), jobs))
    announce_five_men(run, args.tbgen, known, tables, make, folder, jobs, budget)
    if left_out:
        room = "given with --memory" if args.memory else "this machine has free"
        say("%s need%s more memory than the %s %s and will not be made: %s"
            % (plural(len(left_out), "table"), "s" if len(left_out) == 1 else "", human_bytes(budget), room,
               " ".join("%s (%s)" % (t.name, human_bytes(t.memory)) for t in left_out)))
    if args.plan:
        run.stop_if_signalled()
        say("nothing made: a plan only")
        return 0

    started = time.monotonic()
    made = []
    pending = list(make)
    while pending or run.running:
        run.stop_if_signalled()
        memory = sum(t.memory for t in tables if t.name in run.running)
        for t in list(pending):
            if len(run.running) >= jobs:
                break
            if not all(r in done for r in t.reached):
                continue
            if run.running and memory + t.memory > budget:
                continue
            pending.remove(t)
            command = [args.tbgen, "--compress", "--check", args.check, "--quiet"]
            if t.name == args.spoil:
                command.append("--spoil")
            run.start(t.name, command + [folder, t.name], folder)
            memory += t.memory
            say("solving %s (%d of %d tables done, %d solving)" % (t.name, len(done), len(tables),
                                                                     len(run.running)))
        if not run.running:
            break  # the rest wait for tables that will not be made
        time.sleep(0.05)
        for name, code, why, seconds in run.ended():
            if code != 0:
                run.stop_if_signalled(code)
                run.stop_all()
                fail("%s\nstopped: the table that failed left no file; the %d tables made are kept" % (why, len(done)))
            done.add(name)
            made.append(name)
            record_timing(folder, name, seconds)
            say("%s made and checked in %.1f s (%d of %d tables done)" % (name, seconds, len(done), len(tables)))
    run.stop_if_signalled()

    missing = [t.name for t in tables if t.name not in done and t not in left_out]
    if missing:
        fail("%s not made: %s" % (plural(len(missing), "table"), " ".join(missing)))
    total = sum(table_bytes(folder, n) for n in names)
    say("%d tables in %s, %s; %d made in %s%s"
        % (len(done), folder, human_bytes(total), len(made), human_time(time.monotonic() - started),
           "; %d left out for memory: %s" % (len(left_out), " ".join(t.name for t in left_out)) if left_out
           else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
