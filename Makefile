# Quick start: `make run` (build and start the engine), `make test` (build and
# run every test). Both install what a fresh machine lacks first.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Code for the building machine's processor; ARCH= builds portable code, and
# any other -march value code for that processor.
ARCH ?= native
BUILD := build
ASAN_BUILD := build-asan

.PHONY: all deps test-deps configure build run test test-asan bench bench-smp speed match fuzz clean

all: build

deps:
	@./tools/install-deps.sh

# The tests also replay games with the match tool's rules library and play a
# short match against stockfish.
test-deps: deps
	@./tools/install-deps.sh match
	@cd tools/match && { [ -d node_modules/chess.js ] || npm ci --no-audit --no-fund --silent; }

# Configured again when ARCH changes.
configure: deps
	@grep -qsx 'TOLVAN_ARCH:STRING=$(ARCH)' $(BUILD)/CMakeCache.txt || \
	  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTOLVAN_ARCH=$(ARCH)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/tolvan-sp

test: build test-deps
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTOLVAN_SANITIZE=ON -DTOLVAN_BENCH=OFF

test-asan: deps test-deps $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j $(JOBS)

# The benchmarks, then the node rate against stockfish searching the same
# positions in the same run (the ratio is what counts on a shared machine).
bench: build
	./$(BUILD)/tolvan-bench
	@$(MAKE) --no-print-directory speed

# Time to depth of tolvan-mp on 1, 2, 4 and 8 threads (tools/bench_smp.py):
# SMP_POSITIONS positions, the median of SMP_RUNS runs each, at SMP_DEPTH.
# A short run: make bench-smp SMP_POSITIONS=4 SMP_RUNS=1 SMP_DEPTH=10.
SMP_POSITIONS ?= 30
SMP_RUNS ?= 3
SMP_DEPTH ?= 12
bench-smp: build
	python3 tools/bench_smp.py --positions $(SMP_POSITIONS) --runs $(SMP_RUNS) --depth $(SMP_DEPTH) $(BUILD)/tolvan-mp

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

# Coverage-guided fuzzing of the input readers (clang's libFuzzer), each
# target for FUZZ_SECONDS; see tools/fuzz.sh.
FUZZ_SECONDS ?= 45
fuzz: deps
	@./tools/install-deps.sh fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) ./tools/fuzz.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz build-fuzz-cov
