// Polling, stopping and root updates: the time poll that every node reaches
// through its budget, "stop" and "ponderhit", and the keeping of the root
// move table in order while an iteration runs.
#include <algorithm>
#include <cstring>

#include "platform/console.h"
#include "platform/platform.h"
#include "search/history.h"
#include "search/info.h"
#include "search/search.h"
#include "search/settings.h"
#include "search/time.h"

u32 SearchState = SEARCH_STATE_IDLE;
std::atomic<u8> StopCode{0};
NodeCounter NodeCounters[MAX_THREADS];
i32 FIFTY_MOVE_PLIES = 99;

// Written at every node of thread 0: on a cache line of its own.
alignas(64) std::atomic<i32> NodeCountdown{0};
u16 SearchMoveList[SEARCH_MOVES_MAX];
u32 SearchMoveCount = 0;
u8 InfoFlags = 0;
u8 InfoPollCount = 0;
i32 CurrentNps = 100000;
i32 CalibratedNps = 100000;
i32 StrengthNodeRate = 0;
i32 SelDepth = 0;

void search_set_node_count(u64 n) {
    for (NodeCounter& c : NodeCounters) {
        c.nodes.store(0, std::memory_order_relaxed);
        c.unpolled = 0;
    }
    NodeCounters[0].nodes.store(n, std::memory_order_relaxed);
}

namespace {

// Set while a poll hands input to the command handler. A command handled
// there (a "ponderhit") may poll again; that poll reads nothing, since the
// reader already running takes the next line itself.
bool ReadingInput = false;

// Polls per second, far from and near the deadline.
constexpr i32 POLLS_PER_SECOND = 8;
constexpr i32 POLLS_PER_SECOND_NEAR = 32;
// Within this much of the deadline the poll runs more often.
constexpr i64 NEAR_DEADLINE_MS = 1999;
// A nodes line every this many polls.
constexpr u8 NODES_LINE_POLLS = 7;
// No periodic lines before this much search time, currmove lines after this.
constexpr i64 FIRST_PV_MS = 500;
constexpr i64 CURRMOVE_MS = 2000;
// A stop for a single non-losing move waits this long.
constexpr i64 ONE_MOVE_MS = 250;

SearchHooks Hooks = {};

int input_ready() { return Hooks.input_ready != nullptr && Hooks.input_ready(); }

i32 clamp_nps(i64 nps) { return static_cast<i32>(std::clamp<i64>(nps, 0, INT32_MAX)); }

bool verbose() { return (search_flags() & OPTION_VERBOSE_UCI) != 0; }

void count_poll_for_nodes_line() {
    InfoPollCount = static_cast<u8>(InfoPollCount + 1);
    if (InfoPollCount > NODES_LINE_POLLS && ConsoleMode != 0) uci_print_nodes(CurrentNps);
}

// Holds the search to StrengthNodeRate: sleeps until the nodes searched are
// due, reading input and watching the deadline meanwhile.
i64 throttle(i64 w, i64 rate) {
    i64 nodes = static_cast<i64>(search_node_count());
    i64 allowed = nodes * 1000 / rate;
    i64 wait = allowed - (w + TimeOffset) - 1;
    if (wait <= 0) return w;
    i64 step = std::max<i64>(wait / 8, 1);
    i64 until = w + wait;
    for (;;) {
        if (ConsoleMode != 0 && input_ready()) search_process_input();
        if (search_stop_code() != 0) break;
        i64 now = time_wall_elapsed_ms();
        if (now >= until) break;
        // Never sleeps past the deadline.
        i64 nap = std::max<i64>(std::min({step, until - now, Limits.deadline - now}), 1);
        platform_sleep_ms(static_cast<int>(nap));
        now = time_wall_elapsed_ms();
        if (now >= Limits.deadline) search_set_stop(STOP_DEADLINE);
        if (search_stop_code() != 0 || now >= until) break;
    }
    NodeCountdown.store(static_cast<i32>(rate / POLLS_PER_SECOND), std::memory_order_relaxed);
    count_poll_for_nodes_line();
    return w + wait;
}

}  // namespace

void search_install_hooks(const SearchHooks& hooks) { Hooks = hooks; }

Move search_book_move(int side, u32 option_word, MoveEntry* first, MoveEntry* end) {
    return Hooks.book_move != nullptr ? Hooks.book_move(side, option_word, first, end) : 0;
}

void search_moves_clear() { SearchMoveCount = 0; }
void search_moves_add(Move move) {
    if (SearchMoveCount < SEARCH_MOVES_MAX) SearchMoveList[SearchMoveCount++] = move;
}

ThreadRecord ThreadRecords[MAX_THREADS];
std::mutex SplitLock;
ParallelHooks Parallel = {};

void search_install_parallel_hooks(const ParallelHooks& hooks) { Parallel = hooks; }

// Every stop reaches every thread: with helpers, StopCode and all eight flags
// change together under the split lock, so that no split hands out work in
// between.
void search_set_stop(u8 code) {
    if constexpr (MULTI_PROCESSOR) {
        if (search_threads_in_use() > 1) {
            std::lock_guard<std::mutex> guard(SplitLock);
            StopCode.store(code, std::memory_order_relaxed);
            for (ThreadRecord& r : ThreadRecords) r.stop.store(1, std::memory_order_relaxed);
            return;
        }
        StopCode.store(code, std::memory_order_relaxed);
        ThreadRecords[0].stop.store(1, std::memory_order_relaxed);
    } else {
        StopCode.store(code, std::memory_order_relaxed);
    }
}

// The helpers' flags stay set: each is cleared when the thread gets work.
void search_clear_stop() {
    StopCode.store(0, std::memory_order_relaxed);
    if constexpr (MULTI_PROCESSOR) ThreadRecords[0].stop.store(0, std::memory_order_relaxed);
}

void search_stop_command() {
    if (SearchState & 4) search_set_stop(STOP_COMMAND);
}

void search_process_input() {
    if (ReadingInput) return;
    ReadingInput = true;
    if (Hooks.process_input != nullptr) Hooks.process_input();
    ReadingInput = false;
}

i64 time_poll(int init) {
    i64 w = time_wall_elapsed_ms();
    if (w >= Limits.deadline) {
        search_set_stop(STOP_DEADLINE);
        return w;
    }
    // The root functions poll between nodes; before the first PV line they
    // only watch the deadline.
    if (NodeCountdown.load(std::memory_order_relaxed) > 0 && !(InfoFlags & INFO_PV_PRINTED)) return w;
    if (ConsoleMode != 0 && search_stop_code() == 0 && !ReadingInput && input_ready()) {
        search_process_input();
        if (search_stop_code() != 0) return w;
    }
    i64 rate = StrengthNodeRate;
    if (init) {
        CurrentNps = std::min(CurrentNps, CalibratedNps);
    } else {
        i64 nodes = static_cast<i64>(search_node_count());
        i64 nps = nodes * 1000 / std::max<i64>(w + TimeOffset + 1, 1);
        if (rate == 0) nps = std::max<i64>(nps, CalibratedNps / 8);
        CurrentNps = clamp_nps(nps);
    }
    if (rate != 0) return throttle(w, rate);
    if (Limits.deadline - w > NEAR_DEADLINE_MS) {
        bool quick = SearchState == SEARCH_STATE_PONDER && Limits.target <= NEAR_DEADLINE_MS;
        NodeCountdown.store(CurrentNps / (quick ? POLLS_PER_SECOND_NEAR : POLLS_PER_SECOND),
                            std::memory_order_relaxed);
        InfoPollCount = static_cast<u8>(InfoPollCount + 1);
        if (verbose() && InfoPollCount > NODES_LINE_POLLS && ConsoleMode != 0)
            uci_print_nodes(CurrentNps);
    } else if (Limits.deadline <= w + (w + TimeOffset) / 64) {
        search_set_stop(STOP_DEADLINE);
    } else {
        NodeCountdown.store(CurrentNps / POLLS_PER_SECOND_NEAR, std::memory_order_relaxed);
    }
    return w;
}

void search_poll_from_node() {
    i64 t = time_poll(0);
    if (ConsoleMode == 0 || t <= FIRST_PV_MS) return;
    if (!(InfoFlags & INFO_PV_PRINTED)) {
        uci_print_pv(RootMoveTable[0].pv, 0, RootStatus, RootMoveTable[0].score, IterationDepth,
                     relaxed_load(SelDepth));
        InfoFlags |= INFO_PV_PRINTED;
    }
    if (InfoFlags == (INFO_CURRMOVE | INFO_PV_PRINTED) && (t > CURRMOVE_MS || verbose())) {
        uci_print_currmove(static_cast<int>(RootMoveIndex) + 1, RootMoveTable[RootMoveIndex].pv[1]);
        InfoFlags = INFO_PV_PRINTED;
    }
}

void search_poll_waiting() {
    // Waiting costs nothing: a line of input counts as a spent budget, so
    // that "stop" need not wait for the other threads' nodes.
    if (NodeCountdown.load(std::memory_order_relaxed) > 0) {
        if (ConsoleMode == 0 || search_stop_code() != 0 || ReadingInput || !input_ready()) return;
        NodeCountdown.store(0, std::memory_order_relaxed);
    }
    search_poll_from_node();
}

bool search_one_move_left() {
    if (RootMoveCount <= 1) return true;
    for (u32 i = 1; i < RootMoveCount; ++i)
        if (RootMoveTable[i].score > -MATE_BOUND) return false;
    return true;
}

i32 search_ponderhit(i64 ms) {
    TimeOffset = ms;
    SearchState = SEARCH_STATE_TIMED;
    if (search_one_move_left() && GoLimits[GO_MODE] != TIME_MODE_NO_CLOCK && IterationDepth > 2 &&
        time_wall_elapsed_ms() + TimeOffset > ONE_MOVE_MS)
        search_set_stop(STOP_ONE_MOVE);
    time_restart_clocks();
    search_root_update(0);
    return static_cast<i32>(search_stop_code());
}

i32 search_root_update(i32 index) {
    i32 s = RootMoveTable[index].score;
    i32 j = 0;
    if (index > 0) {
        StableIterations = 0;
        Limits.changes += 1;
        i32 top = std::min(index, std::max<i32>(MultiPvCount, 1) - 1);
        j = top;
        for (i32 k = 0; k < top; ++k) {
            if (RootMoveTable[k].score < s) {
                j = k;
                break;
            }
        }
        RootMove moved = RootMoveTable[index];
        std::memmove(&RootMoveTable[j + 1], &RootMoveTable[j],
                     static_cast<std::size_t>(index - j) * sizeof(RootMove));
        RootMoveTable[j] = moved;
    }
    Limits.extra = time_extra_for_score(Limits.extra, s, RootStatus, RootResultFlags, RootFailLow,
                                        Limits.changes, Limits.target, Limits.maximum);
    time_update_deadline();
    time_poll(0);
    i32 level = static_cast<i32>(search_flags() & OPTION_PV_LEVEL_MASK);
    if (level != 0 && (InfoFlags & INFO_PV_PRINTED) && static_cast<i32>(SearchState) - 3 <= level) {
        if (MultiPvCount <= 1) {
            uci_print_pv(RootMoveTable[0].pv, 0, RootStatus, s, IterationDepth, relaxed_load(SelDepth));
        } else {
            u32 lines = std::min<u32>(MultiPvCount, RootMoveCount);
            for (u32 k = 1; k <= lines; ++k) {
                const RootMove& line = RootMoveTable[k - 1];
                uci_print_pv(line.pv, static_cast<int>(k), ROOT_STATUS_NEW_BEST, line.score, line.depth,
                             line.depth);
            }
        }
    }
    return j;
}
