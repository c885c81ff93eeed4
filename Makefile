# Quick start: `make run` (build and start the engine), `make test` (build and
# run every test). Both install what a fresh machine lacks first.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build
ASAN_BUILD := build-asan

.PHONY: all deps test-deps configure build run test test-asan bench match fuzz clean

all: build

deps:
	@./tools/install-deps.sh

# The tests also replay games with the match tool's rules library and play a
# short match against stockfish.
test-deps: deps
	@./tools/install-deps.sh match
	@cd tools/match && { [ -d node_modules/chess.js ] || npm ci --no-audit --no-fund --silent; }

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

configure: deps $(BUILD)/CMakeCache.txt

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

bench: build
	./$(BUILD)/tolvan-bench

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
