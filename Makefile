# Quick start: `make run` (build and start the engine), `make test` (build and
# run every test). Both install what a fresh machine lacks first.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Code for the building machine's processor; ARCH= builds portable code, and
# any other -march value code for that processor.
ARCH ?= native
BUILD := build
ASAN_BUILD := build-asan
TSAN_BUILD := build-tsan
TSAN_TARGETS := tolvan-sp tolvan-mp tolvan-gtb tolvan-tbgen tolvan-mp-tests

.PHONY: all deps test-deps configure build book bench-book pgo run test test-asan test-tsan bench bench-smp tactics-smp \
        speed match fuzz tablebases tablebases-check clean

all: build

deps:
	@./tools/install-deps.sh

# The tests also replay games with the match tool's rules library, play a
# short match against stockfish and compare the book maker with polyglot.
test-deps: deps
	@./tools/install-deps.sh match
	@./tools/install-deps.sh book
	@cd tools/match && { [ -d node_modules/chess.js ] || npm ci --no-audit --no-fund --silent; }

# Configured again when ARCH changes.
configure: deps
	@grep -qsx 'TOLVAN_ARCH:STRING=$(ARCH)' $(BUILD)/CMakeCache.txt || \
	  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTOLVAN_ARCH=$(ARCH)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The opening book: Debian's Polyglot book (gnuchess-book) made into the
# engine's book under its default name beside the programs, where make run
# and a GUI that starts build/tolvan-sp find it.
# The values reach the commands through the environment, so that no text of
# theirs becomes part of a command.
POLYGLOT_BOOK ?= /usr/share/games/gnuchess/book.bin
export POLYGLOT_BOOK
book: build
	@./tools/install-deps.sh book
	./$(BUILD)/tolvan-book -o $(BUILD)/V11Book2.vqz "$$POLYGLOT_BOOK"

# Profile-guided build of the programs in build-pgo/: an instrumented build
# searches the training positions and walks perft trees (tools/pgo_train.py),
# then the programs are built again from the profile that wrote. Every run
# starts from a fresh profile, so edited sources never meet a stale one.
# PGO_TARGETS="tolvan-sp tolvan-mp tolvan-perft" adds the parallel program
# (twice the build time).
PGO_BUILD := build-pgo
PGO_TARGETS ?= tolvan-sp tolvan-perft
pgo: deps
	rm -rf $(PGO_BUILD)/pgo-profile
	cmake -S . -B $(PGO_BUILD) -DCMAKE_BUILD_TYPE=Release -DTOLVAN_ARCH=$(ARCH) -DTOLVAN_BENCH=OFF \
	  -DTOLVAN_PGO=generate
	cmake --build $(PGO_BUILD) -j $(JOBS) --target $(PGO_TARGETS)
	python3 tools/pgo_train.py $(PGO_BUILD) $(PGO_TARGETS)
	cmake -S . -B $(PGO_BUILD) -DTOLVAN_PGO=use
	cmake --build $(PGO_BUILD) -j $(JOBS) --target $(PGO_TARGETS)

run: build
	./$(BUILD)/tolvan-sp

test: build test-deps
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTOLVAN_SANITIZE=ON -DTOLVAN_BENCH=OFF

# LeakSanitizer runs at every exit that goes through the normal exit path:
# the test programs, and the engines the scenarios of tests/e2e/ start, whose
# standard error engine.py reads for reports; the engines also count a table
# still held by a global at exit (tests/e2e/lsan_held.supp lists what they
# keep on purpose). The fatal exits end with _exit and are not checked.
test-asan: deps test-deps $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

# The threaded tests (labelled "tsan") under ThreadSanitizer, no suppressions;
# only the programs and the parallel build's tests are built for them.
$(TSAN_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTOLVAN_TSAN=ON -DTOLVAN_BENCH=OFF

test-tsan: deps test-deps $(TSAN_BUILD)/CMakeCache.txt
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --output-on-failure -j $(JOBS) -L tsan

# The benchmarks, then the node rate against stockfish searching the same
# positions in the same run (the ratio is what counts on a shared machine).
bench: build
	./$(BUILD)/tolvan-bench
	@$(MAKE) --no-print-directory speed

# The book maker: converting Debian's Polyglot book, and BOOK_GAMES games
# read side by side with polyglot's make-book (tools/bench_book.py).
BOOK_GAMES ?= 100000
BOOK_RUNS ?= 3
export BOOK_GAMES BOOK_RUNS
bench-book: build
	@./tools/install-deps.sh book
	python3 tools/bench_book.py --games "$$BOOK_GAMES" --runs "$$BOOK_RUNS" $(BUILD) "$$POLYGLOT_BOOK"

# Time to depth of tolvan-mp on 1, 2, 4 and 8 threads (tools/bench_smp.py):
# SMP_POSITIONS positions, the median of SMP_RUNS runs each, at SMP_DEPTH
# (auto: per position, the deepest depth one thread completes within 20 s).
# A short run: make bench-smp SMP_POSITIONS=4 SMP_RUNS=1 SMP_DEPTH=10.
SMP_POSITIONS ?= 30
SMP_RUNS ?= 3
SMP_DEPTH ?= auto
bench-smp: build
	python3 tools/bench_smp.py --positions $(SMP_POSITIONS) --runs $(SMP_RUNS) --depth $(SMP_DEPTH) $(BUILD)/tolvan-mp

# Tactics of tolvan-mp on one thread and on eight at TACTICS_MOVETIME ms a
# move (tools/tactics_smp.py): positions solved, and every line checked legal
# by stockfish. TACTICS_SET is a tab-separated set (tests/fixtures/mate.tsv
# by default). An idle machine is needed for the counts to compare.
TACTICS_SET ?= tests/fixtures/mate.tsv
TACTICS_MOVETIME ?= 1000
tactics-smp: build
	@./tools/install-deps.sh match
	python3 tools/tactics_smp.py --set $(TACTICS_SET) --movetime $(TACTICS_MOVETIME) $(BUILD)/tolvan-mp

# ENGINE="a/tolvan-sp b/tolvan-sp" compares two builds in the same run.
ENGINE ?= $(BUILD)/tolvan-sp
speed: build
	@./tools/install-deps.sh match
	python3 tools/speed_vs_stockfish.py $(ENGINE)

# A match against Debian's stockfish at its lowest skill, every move checked.
MATCH_GAMES ?= 10
MATCH_TC ?= 10000+100
match: build test-deps
	node tools/match/match.js --engine $(BUILD)/tolvan-sp --opponent /usr/games/stockfish \
	  --opponent-option "Skill Level=0" --games $(MATCH_GAMES) --tc $(MATCH_TC) --pgn $(BUILD)/match.pgn

# Endgame tables for NalimovPath (tools/tablebases.py): every table of three
# to TB_MEN men (3, 4 or 5) into TB_DIR, compressed, each checked as it is
# written (TB_CHECK positions, 0 for all), JOBS at a time; tables already
# there are kept. The values reach the scripts through the environment, so
# that no text of theirs becomes part of a command.
# TB_TABLES="krpkr kqpkq" makes those tables (and the tables they reach) only.
TB_DIR ?= $(BUILD)/tablebases
TB_MEN ?= 4
TB_CHECK ?= 100000
TB_TABLES ?=
export TB_DIR TB_MEN TB_CHECK TB_TABLES JOBS
tablebases: configure
	cmake --build $(BUILD) -j "$$JOBS" --target tolvan-tbgen tolvan-sp tolvan-mp
	python3 tools/tablebases.py --tbgen $(BUILD)/tolvan-tbgen --dir "$$TB_DIR" --men "$$TB_MEN" \
	  --jobs "$$JOBS" --check "$$TB_CHECK" --tables "$$TB_TABLES"

# The four-men tables of TB_DIR against stockfish (tools/tb_stockfish_check.py):
# TB_SAMPLE wins within 8 moves and as many draws of each.
TB_SAMPLE ?= 100
export TB_SAMPLE
tablebases-check: tablebases
	@./tools/install-deps.sh match
	python3 tools/tb_stockfish_check.py --tbgen $(BUILD)/tolvan-tbgen --dir "$$TB_DIR" --sample "$$TB_SAMPLE" \
	  --jobs "$$JOBS"

# Coverage-guided fuzzing of the input readers (clang's libFuzzer), each
# target for FUZZ_SECONDS; see tools/fuzz.sh.
FUZZ_SECONDS ?= 45
fuzz: deps
	@./tools/install-deps.sh fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) ./tools/fuzz.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(PGO_BUILD) build-fuzz build-fuzz-cov
