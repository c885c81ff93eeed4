"""make tablebases (tools/tablebases.py) on the three-men tables, with
tolvan-tbgen (the first argument; further arguments pick scenarios by a word
of their names): it makes every table, whole, and a second run makes none;
a damaged file is set aside, said, and its table made again, even when
another table's check would meet it first; TB_MEN other than 3, 4 or 5 and
a folder that cannot be written are refused with a message; tables left out
for memory (a small budget given) are named and are no failure; a five-men
run is estimated from a table it has (a plan, which makes nothing); a table
whose check fails, a write that fails (a file size limit stands in for a
full disk) and a run stopped by a signal each leave the tables made before
and no file of the others, neither under a name the engine registers nor
in a hidden folder once the run is over. tolvan-tbgen --check reads the
tables a table reaches plain or compressed, made before or named before it
in the same command."""
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

DRIVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "tablebases.py")
TBGEN = os.path.abspath(sys.argv[1])
THREE_MEN = ["kpk", "knk", "kbk", "krk", "kqk"]


def driver(folder, *options, preexec=None):
    return subprocess.run([sys.executable, DRIVER, "--tbgen", TBGEN, "--dir", folder] + list(options),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=900,
                          preexec_fn=preexec)


def whole(folder, names=THREE_MEN):
    out = subprocess.run([TBGEN, "--whole", folder] + names, check=True, stdout=subprocess.PIPE,
                         text=True).stdout
    return set(out.split())


def entries(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def table_files(folder, name):
    return [f for f in entries(folder) if f.startswith(name + ".") or f.startswith("." + name + ".")]


def expect(condition, what, run=None):
    if not condition:
        raise AssertionError(what + ("" if run is None else "\nstdout: %s\nstderr: %s" % (run.stdout, run.stderr)))


def makes_every_table_once(root):
    folder = os.path.join(root, "made")
    run = driver(folder, "--men", "3", "--check", "5000")
    expect(run.returncode == 0, "first run", run)
    expect(whole(folder) == set(THREE_MEN), "every table whole: %s" % entries(folder))
    expect(len([f for f in entries(folder) if f.endswith(".emd")]) == 10, "two files a table: %s" % entries(folder))
    run = driver(folder, "--men", "3")
    expect(run.returncode == 0 and "5 there already, 0 to make" in run.stdout, "second run", run)
    # A file cut short is found and its table made again, alone.
    path = os.path.join(folder, "krk.nbb.emd")
    with open(path, "r+b") as f:
        f.truncate(os.path.getsize(path) // 2)
    # What a killed tolvan-tbgen leaves is removed.
    os.mkdir(os.path.join(folder, ".kqk.partial"))
    run = driver(folder, "--men", "3")
    expect(run.returncode == 0 and "4 there already, 1 to make" in run.stdout and "solving krk" in run.stdout,
           "damaged krk made again", run)
    expect(whole(folder) == set(THREE_MEN) and ".kqk.partial" not in entries(folder), "after repair")


def refuses_bad_input(root):
    for men in ("6", "2", "x", "", "4 5"):
        run = driver(os.path.join(root, "never"), "--men", men)
        expect(run.returncode == 2 and "TB_MEN is 3, 4 or 5" in run.stderr, "TB_MEN %r" % men, run)
    expect(not os.path.exists(os.path.join(root, "never")), "nothing made for bad input")
    blocker = os.path.join(root, "a-file")
    with open(blocker, "w") as f:
        f.write("not a folder")
    run = driver(os.path.join(blocker, "tables"), "--men", "3")
    expect(run.returncode == 1 and "cannot write tables into" in run.stderr, "folder under a file", run)
    # The generator itself says so before it solves anything (minutes for
    # five men): no table's progress line comes first.
    run = subprocess.run([TBGEN, "--compress", os.path.join(root, "never"), "kqk"], capture_output=True, text=True,
                         timeout=60)
    expect(run.returncode == 1 and run.stderr.startswith("tolvan-tbgen: cannot write into"), "no folder", run)
    # A check reads the tables a table reaches from the same folder: without
    # them, or with them named after it, it is refused at once, not after
    # the solving.
    empty = os.path.join(root, "empty")
    os.mkdir(empty)
    for tables in (["kqkr"], ["kqkr", "kqk", "krk"]):
        run = subprocess.run([TBGEN, "--compress", "--check", "10", empty] + tables, capture_output=True, text=True,
                             timeout=60)
        expect(run.returncode == 1 and run.stderr.startswith("tolvan-tbgen: --check of kqkr reads the tables it reaches")
               and "kqk" in run.stderr and os.listdir(empty) == [], "check without the tables it reaches", run)


def check_reads_plain_and_earlier_tables(root):
    # --check reads the tables kqkr reaches (kqk, krk): as plain files made
    # by an earlier command, and from the same command when named before it.
    for name, options, commands, suffix in [
            ("plain, made before", [], [["kqk", "krk"], ["kqkr"]], ""),
            ("named before it", ["--compress"], [["kqk", "krk", "kqkr"]], ".emd")]:
        folder = os.path.join(root, name.replace(" ", "-").replace(",", ""))
        os.mkdir(folder)
        for tables in commands:
            run = subprocess.run([TBGEN] + options + ["--quiet", "--check", "1000", folder] + tables,
                                 capture_output=True, text=True, timeout=300)
            expect(run.returncode == 0, "%s: %s" % (name, " ".join(tables)), run)
        expect(entries(folder) == sorted(t + side + suffix for t in ("kqk", "kqkr", "krk") for side in (".nbb", ".nbw")),
               "%s: the tables' files and nothing else: %s" % (name, entries(folder)))


def damaged_file_set_aside(root):
    folder = os.path.join(root, "damaged")
    run = driver(folder, "--men", "3", "--check", "1000")
    expect(run.returncode == 0, "first run", run)
    # kqkn reaches kqk, not krk. knk, made again first (one job at a time),
    # is checked while kqk's file is still the one cut short: the engine
    # would stop on it.
    for name in ("kqk.nbw.emd", "krk.nbb.emd"):
        with open(os.path.join(folder, name), "r+b") as f:
            f.truncate(1000)
    for side in ("nbw", "nbb"):
        os.unlink(os.path.join(folder, "knk.%s.emd" % side))
    run = driver(folder, "--tables", "kqkn", "--check", "1000", "--jobs", "1")
    expect(run.returncode == 0, "the run goes on", run)
    for name, then in (("kqk.nbw.emd", "kqk is made again"), ("krk.nbb.emd", "krk is not among this run's tables")):
        expect("%s is not whole (cut short): set aside as %s.damaged; %s" % (name, name, then) in run.stdout,
               "%s set aside, and said" % name, run)
    expect("solving kqk" in run.stdout and "solving krk" not in run.stdout, "kqk made again, krk not", run)
    expect(whole(folder, THREE_MEN + ["kqkn"]) == set(THREE_MEN + ["kqkn"]) - {"krk"}, "the tables whole after it")
    # Nothing the engine writes on a fatal exit, no partial folder.
    tables = ["%s.%s.emd" % (t, side) for t in ("kpk", "knk", "kbk", "kqk", "kqkn") for side in ("nbw", "nbb")]
    expect(entries(folder) == sorted(tables + ["krk.nbw.emd", "kqk.nbw.emd.damaged", "krk.nbb.emd.damaged",
                                               ".timings"]), "what is left: %s" % entries(folder))


def five_men_estimate_from_the_run(root):
    # kqrkr reaches krkr, kqkr and kqrk, not krkn: the estimate measures a
    # table of the run. A plan makes nothing. The budget keeps kqrkr in
    # whatever memory is free.
    folder = os.path.join(root, "plan")
    run = driver(folder, "--tables", "kqrkr", "--plan", "--memory", str(8 << 30))
    expect(run.returncode == 0 and "five men: 1 table to make" in run.stdout, "the estimate", run)
    expect(any("estimated from %s made for the purpose" % t in run.stdout for t in ("krkr", "kqkr", "kqrk")),
           "measured on a table of the run", run)
    expect(not os.path.exists(folder), "nothing made")


def left_out_for_memory(root):
    folder = os.path.join(root, "memory")
    memory = {line.split("\t")[0]: int(line.split("\t")[1]) for line in
              subprocess.run([TBGEN, "--list", "3"], check=True, capture_output=True, text=True).stdout.splitlines()}
    expect(max(m for name, m in memory.items() if name != "kpk") < memory["kpk"], "kpk takes the most: %s" % memory)
    run = driver(folder, "--men", "3", "--check", "1000", "--memory", str(memory["kpk"] - 1))
    expect(run.returncode == 0, "leaving a table out is no failure", run)
    expect("1 table needs more memory than the" in run.stdout and "will not be made: kpk (" in run.stdout,
           "said at the start", run)
    expect(run.stdout.splitlines()[-1].endswith("; 1 left out for memory: kpk"), "named in the summary", run)
    expect(whole(folder) == set(THREE_MEN) - {"kpk"} and not table_files(folder, "kpk"), "kpk not made")


def failed_check_leaves_no_file(root):
    folder = os.path.join(root, "spoiled")
    run = driver(folder, "--men", "3", "--check", "1000")
    expect(run.returncode == 0, "first run", run)
    for side in ("nbw", "nbb"):
        os.unlink(os.path.join(folder, "kpk.%s.emd" % side))
    # Every position checked, so that the one wrong entry is met.
    run = driver(folder, "--men", "3", "--check", "0", "--spoil", "kpk")
    expect(run.returncode == 1, "a spoiled table stops the run", run)
    expect("kpk: " in run.stderr and (" w - " in run.stderr or " b - " in run.stderr),
           "the message names the table and a position", run)
    expect(not table_files(folder, "kpk"), "no file of kpk: %s" % entries(folder))
    expect(whole(folder) == set(THREE_MEN) - {"kpk"}, "the tables made before are kept: %s" % entries(folder))


def failed_write_leaves_no_file(root):
    folder = os.path.join(root, "full")

    def small_files():
        # kpk's files are the only ones over 10000 bytes; the write fails
        # with "File too large" instead of the signal.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (10000, 10000))

    run = driver(folder, "--men", "3", "--jobs", "1", preexec=small_files)
    expect(run.returncode == 1 and "kpk" in run.stderr and "File too large" in run.stderr,
           "a write that fails stops the run", run)
    expect(not table_files(folder, "kpk"), "no file of kpk: %s" % entries(folder))
    expect(whole(folder) == set(THREE_MEN) - {"kpk"}, "the tables made before are kept: %s" % entries(folder))


def stopped_run_goes_on(root):
    folder = os.path.join(root, "stopped")
    # Checking every position keeps each table busy for a while.
    p = subprocess.Popen([sys.executable, DRIVER, "--tbgen", TBGEN, "--dir", folder, "--men", "3", "--check", "0",
                          "--jobs", "2"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    # Stopped once a table is being written, its files not yet named.
    deadline = time.monotonic() + 300
    while not any(f.endswith(".partial") for f in entries(folder)):
        expect(p.poll() is None and time.monotonic() < deadline, "no table was being written")
        time.sleep(0.01)
    p.send_signal(signal.SIGTERM)
    out, err = p.communicate(timeout=120)
    expect(p.returncode == 128 + signal.SIGTERM and "stopped by signal" in err, "stopped: %r %r" % (out, err))
    made = whole(folder)
    for name in THREE_MEN:
        if name not in made:
            expect(not table_files(folder, name), "no file of %s: %s" % (name, entries(folder)))
    expect(made != set(THREE_MEN), "the run was stopped before its end: %s" % out)
    run = driver(folder, "--men", "3", "--check", "1000")
    expect(run.returncode == 0 and "%d there already" % len(made) in run.stdout, "the next run goes on", run)
    expect(whole(folder) == set(THREE_MEN), "every table whole after it")


def main():
    failed = 0
    picked = sys.argv[2:]
    for name, scenario in [("makes every table once", makes_every_table_once),
                           ("refuses bad input", refuses_bad_input),
                           ("check reads plain and earlier tables", check_reads_plain_and_earlier_tables),
                           ("damaged file set aside", damaged_file_set_aside),
                           ("five-men estimate from the run", five_men_estimate_from_the_run),
                           ("left out for memory", left_out_for_memory),
                           ("failed check leaves no file", failed_check_leaves_no_file),
                           ("failed write leaves no file", failed_write_leaves_no_file),
                           ("stopped run goes on", stopped_run_goes_on)]:
        if picked and not any(word in name for word in picked):
            continue
        root = tempfile.mkdtemp(prefix="tolvan-make-tables-")
        try:
            scenario(root)
            print("PASS", name)
        except Exception as e:  # report every scenario, then fail
            failed += 1
            print("FAIL", name, "-", e)
        finally:
            shutil.rmtree(root, ignore_errors=True)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
