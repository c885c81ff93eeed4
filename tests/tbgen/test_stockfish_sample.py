"""Our four-men tables against Debian's stockfish on a small sample: the
tables named make tablebases' way into a folder of their own (with what
they reach), then tools/tb_stockfish_check.py on a few wins and draws of
each. Arguments: tolvan-tbgen, the tables, the positions of each kind."""
import os
import shutil
import subprocess
import sys
import tempfile

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")


def main():
    tbgen, tables, sample = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    folder = tempfile.mkdtemp(prefix="tolvan-tb-stockfish-")
    try:
        subprocess.run([sys.executable, os.path.join(TOOLS, "tablebases.py"), "--tbgen", tbgen, "--dir", folder,
                        "--tables", tables, "--check", "2000", "--jobs", "4"], check=True,
                       stdout=subprocess.DEVNULL, timeout=1200)
        return subprocess.run([sys.executable, os.path.join(TOOLS, "tb_stockfish_check.py"), "--tbgen", tbgen,
                               "--dir", folder, "--tables", tables, "--sample", sample, "--jobs", "4"],
                              timeout=1200).returncode
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
