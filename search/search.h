// The search's state shared with the front end: what the engine is doing,
// why a search stops, and the node counter.
#pragma once

#include <array>
#include <atomic>
#include <mutex>

#include "board/board.h"
#include "eval/settings.h"

// 0 idle, 1-3 a search ended, 4 timed search, 6 ponder search, 7 speed measurement.
extern u32 SearchState;
inline constexpr u32 SEARCH_STATE_IDLE = 0;
inline constexpr u32 SEARCH_STATE_TIMED = 4;
inline constexpr u32 SEARCH_STATE_PONDER = 6;
inline constexpr u32 SEARCH_STATE_MEASURE = 7;

// 0 while a search runs; otherwise the reason it stops. Set only through
// search_set_stop, read only through search_stop_code.
extern std::atomic<u8> StopCode;
inline constexpr u8 STOP_COMMAND = 0x40;

inline u32 search_stop_code() { return StopCode.load(std::memory_order_relaxed); }
void search_set_stop(u8 code);
// "stop", or a command that needs an idle engine: stops a running search.
void search_stop_command();

// Key words A and B of the position of the game's first search.
extern u32 FirstSearchKey[2];
// Plies without capture or pawn move after which a position is a draw (99).
extern i32 FIFTY_MOVE_PLIES;

// After every board set-up: forgets the previous search (state idle, no
// iteration, no previous score) and sets the fifty-move limit again.
void search_reset_tables();

// Bit 0 the root side is being mated, bit 1 a mate score was seen at the root,
// bit 7 with a result kind in bits 8-11 when the root has no legal move.
extern u32 RootResultFlags;
inline constexpr u32 ROOT_RESULT_MATE_SEEN = 2;

// Every make and null move counts one node, on the counter of the thread that
// made it: a counter every thread wrote would bounce its cache line between
// them at every node. Each is written by its own thread only.
struct alignas(64) NodeCounter {
    std::atomic<u64> nodes{0};
    // Helpers' nodes not yet taken off the poll budget.
    i32 unpolled = 0;
};
extern NodeCounter NodeCounters[MAX_THREADS];
inline void search_count_node(const Position& pos) {
    std::atomic<u64>& n = NodeCounters[pos.poll_word].nodes;
    n.store(n.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
// The nodes of the search so far, all threads together.
inline u64 search_node_count() {
    u64 sum = 0;
    for (const NodeCounter& c : NodeCounters) sum += c.nodes.load(std::memory_order_relaxed);
    return sum;
}
// Thread 0's counter to n, the others' to 0.
void search_set_node_count(u64 n);

// --- stopping -----------------------------------------------------------------
// Why a search stops (StopCode values besides STOP_COMMAND).
inline constexpr u8 STOP_ALL_DECIDED = 4;   // every root move is decided
inline constexpr u8 STOP_BOOK_MOVE = 5;
inline constexpr u8 STOP_NO_LEGAL_MOVE = 6;
inline constexpr u8 STOP_MATE_FOUND = 9;    // a mate within the iteration depth
inline constexpr u8 STOP_ONE_MOVE = 10;     // only one root move does not lose
inline constexpr u8 STOP_DEPTH_LIMIT = 11;  // a ponder search ran past "depth"
inline constexpr u8 STOP_DEADLINE = 13;
inline constexpr u8 STOP_TIME_USED = 14;    // at the end of an iteration
// Codes from here on end a non-timed search as "stopped" (SearchState 1).
inline constexpr u8 STOP_INTERRUPTED = 20;

// SearchState after a search: 1 a non-timed search stopped by a code of 20 or
// more, 2 a non-timed search ended otherwise, 3 a timed search ended.
inline constexpr u32 SEARCH_STATE_STOPPED = 1;
inline constexpr u32 SEARCH_STATE_ENDED = 2;
inline constexpr u32 SEARCH_STATE_TIMED_ENDED = 3;

// Nodes until the next poll. Threads share it without a lock.
extern std::atomic<i32> NodeCountdown;
// Bit 0 currmove lines allowed, bit 1 a PV line has been printed.
extern u8 InfoFlags;
inline constexpr u8 INFO_CURRMOVE = 1;
inline constexpr u8 INFO_PV_PRINTED = 2;
// Polls since the last nodes or PV line.
extern u8 InfoPollCount;
// Node rate measured by the poll, the start-up measurement, and the strength
// limit (0 = none), all in nodes per second.
extern i32 CurrentNps;
extern i32 CalibratedNps;
extern i32 StrengthNodeRate;
// Deepest ply reached in this search; search threads raise it together
// (relaxed atomic accesses while a search runs).
extern i32 SelDepth;

// Checks the deadline, reads waiting input, measures the node rate, sets the
// next node budget and holds the strength limit. init only from time_allocate.
// Returns elapsed wall ms since the clock start (after a throttle sleep, the
// time it slept up to).
i64 time_poll(int init);
// Hands waiting input to the command handler (polls, throttle sleep, ponder
// wait); does nothing when called from a command that such a call handles.
void search_process_input();
// Only one root move does not lose (or there is only one).
bool search_one_move_left();
// "ponderhit" with the milliseconds spent pondering.
i32 search_ponderhit(i64 ms);
// Root move index has a new score: keeps the table in order, adjusts the time
// and prints PV lines. Returns the entry's new index.
i32 search_root_update(i32 index);

// The poll run by a node whose budget has run out.
void search_poll_from_node();
// First step of every alpha-beta and quiescence node; the node tests StopCode
// afterwards. Only the instance whose poll word is 0 polls.
inline void search_node_poll(const Position& pos) {
    if (pos.poll_word == 0) {
        i32 left = NodeCountdown.load(std::memory_order_relaxed) - 1;
        NodeCountdown.store(left, std::memory_order_relaxed);
        if (left <= 0) search_poll_from_node();
        return;
    }
    // Helpers spend the shared budget in batches, so that its cache line
    // does not bounce at every node; thread 0 may overwrite a batch (harmless).
    constexpr i32 POLL_BATCH = 64;
    i32& unpolled = NodeCounters[pos.poll_word].unpolled;
    if (++unpolled == POLL_BATCH) {
        unpolled = 0;
        NodeCountdown.fetch_sub(POLL_BATCH, std::memory_order_relaxed);
    }
}

// --- the layers above, as the search reaches them ------------------------------------
// What a search asks of the book and the front end while it runs. They sit
// above the search, so they install these at start-up; a search without them
// reads no input and plays no book move.
struct SearchHooks {
    // 1 when a line of input waits (the console's reader).
    int (*input_ready)();
    // Hands the waiting input to the command handler.
    void (*process_input)();
    // The book's move for side out of the root list [first, end), 0 none.
    Move (*book_move)(int side, u32 option_word, MoveEntry* first, MoveEntry* end);
};
void search_install_hooks(const SearchHooks& hooks);
// The installed book's move, 0 without one.
Move search_book_move(int side, u32 option_word, MoveEntry* first, MoveEntry* end);

// The "searchmoves" filter of "go": the moves given (0 for a word that is no
// move); a count of 0 means every move. Words past the 128th are dropped.
inline constexpr int SEARCH_MOVES_MAX = 128;
extern u16 SearchMoveList[SEARCH_MOVES_MAX];
extern u32 SearchMoveCount;
void search_moves_clear();
void search_moves_add(Move move);

// --- the root search -------------------------------------------------------------
// Most moves a legal position can have.
inline constexpr int ROOT_MOVES_MAX = 218;
// Moves of one root line: pv[1] the move, pv[2] the reply, ..., 0-terminated.
inline constexpr int ROOT_PV_SIZE = 96;
// Last index a root line may fill; index 63 holds its terminating 0.
inline constexpr int ROOT_PV_LAST = 62;

// RootMove flags.
inline constexpr u16 ROOT_FLAG_EXACT = 0x20;      // exact in the current iteration
inline constexpr u16 ROOT_FLAG_DECIDED = 0x80;    // not searched again
inline constexpr u16 ROOT_FLAG_PLAYED = 0x10;     // played by the engine
inline constexpr u16 ROOT_FLAG_KIND_MASK = 0x0f00;
inline constexpr u16 ROOT_FLAG_BOOK = 0x2000;

struct RootMove {
    u16* pv;    // a line of PvBuffers
    u32 nodes;  // spent on the move in its last search
    i16 depth;  // iteration at which the score was last set
    i16 score;  // from the root side's view
    u16 flags;
};
extern u16 PvBuffers[ROOT_MOVES_MAX][ROOT_PV_SIZE];
extern std::array<RootMove, ROOT_MOVES_MAX> RootMoveTable;
// Entries in use (the legal root moves come first), and the one being searched.
extern u32 RootMoveCount;
extern u32 RootMoveIndex;

// RootStatus: also the score bound of a PV line.
inline constexpr i32 ROOT_STATUS_FAIL_LOW = 2;
inline constexpr i32 ROOT_STATUS_RUNNING = 3;
inline constexpr i32 ROOT_STATUS_NEW_BEST = 4;
inline constexpr i32 ROOT_STATUS_FAIL_HIGH = 6;
extern i32 RootStatus;
// RootResultFlags bits besides ROOT_RESULT_MATE_SEEN.
inline constexpr u32 ROOT_RESULT_MATED = 1;
inline constexpr u32 ROOT_RESULT_NO_MOVE = 0x80;
extern i32 RootScore;
// RootScore and IterationDepth of the last finished timed search.
extern i32 PreviousScore;
extern i32 PreviousDepth;
extern i32 AspirationLow;
extern i32 AspirationHigh;
extern i32 BestDecidedScore;
// Iterations completed since the best move last changed.
extern u8 StableIterations;
// 1 the first move of this iteration failed low; 2 a re-search was held.
extern u8 RootFailLow;
// At iteration 1 the best move led the second by more than EASY_MOVE_MARGIN.
inline constexpr i32 EASY_MOVE_MARGIN = 96;
extern u8 EasyMove;
extern i32 EasyMoveSecond;
extern u64 IterationNodes;
extern u64 BestMoveNodes;

// Ratio of the history tables below which a late quiet move is reduced; set
// at each search start.
extern i32 HistoryReductionThreshold;

// --- the node searches ----------------------------------------------------------
struct SearchTree;

// Search flags word passed down the tree; children get flags & SEARCH_FLAG_INHERIT.
inline constexpr u32 SEARCH_FLAG_SAFE_MASK = 0x0003;    // quiescence: side s + 1 safe
inline constexpr u32 SEARCH_FLAG_THREAT_MADE = 0x0004;  // quiescence: a threat search was made
inline constexpr u32 SEARCH_FLAG_THREAT_LINE = 0x000c;
inline constexpr u32 SEARCH_FLAG_PV = 0x0100;
inline constexpr u32 SEARCH_FLAG_NULL_WINDOW = 0x0200;
inline constexpr u32 SEARCH_FLAG_VERIFY = 0x0400;
inline constexpr u32 SEARCH_FLAG_BELOW_NULL = 0x1000;
inline constexpr u32 SEARCH_FLAG_THREAT_SEARCH = 0x2000;  // quiescence node, not inherited
inline constexpr u32 SEARCH_FLAG_INHERIT = 0xd30f;

// Scores: a side mated at ply p scores p - 8193.
inline constexpr i32 SCORE_INFINITE = 8192;
inline constexpr i32 MATE_IN_PLY_BASE = 8193;

// Value of a node below the root (ply >= 2) for its side to move. On return
// tree.pv(ply) holds the node's line; after a stop the result is the
// Position's abort score and is to be ignored.
i32 search_alphabeta(SearchTree& tree, i32 ply, i32 depth, i32 carry, i32 alpha, i32 beta,
                     u32 flags);
i32 search_quiesce(SearchTree& tree, i32 ply, i32 depth, i32 alpha, i32 beta, u32 flags);

// --- threads ------------------------------------------------------------------------
// One record per thread of the parallel search (thread 0 is the main thread).
// The single-processor build has the records but never reads them.
struct SplitPoint;
struct alignas(64) ThreadRecord {
    // Nonzero: the thread abandons the work it is doing now.
    std::atomic<u32> stop{0};
    // THREAD_ALIVE, THREAD_BUSY, THREAD_WORK; a thread is idle at 1 or below.
    std::atomic<u32> state{0};
    // The split point of the work handed over (or being done).
    std::atomic<SplitPoint*> split{nullptr};
};
inline constexpr u32 THREAD_ALIVE = 1;
inline constexpr u32 THREAD_BUSY = 2;
inline constexpr u32 THREAD_WORK = 4;
extern ThreadRecord ThreadRecords[MAX_THREADS];
// Guards the stop flags together with StopCode, the other threads' records,
// and the filling and joining of split points. Never held with a split
// point's own lock.
extern std::mutex SplitLock;

// The stop test of a node: the parallel build reads the stop flag of the
// thread searching this tree (its number is the poll word).
inline bool search_tree_stopped(const SearchTree& tree);

// StopCode and thread 0's stop flag cleared, as each search starts.
void search_clear_stop();

// State of an alpha-beta node's move loop, kept where a split point can take
// it over: the entry just taken and the last entry (inclusive); entries taken
// so far have ordering score 0 (searched) or 1 (cut off).
struct NodeLoop {
    MoveEntry* current;
    MoveEntry* last;
    i32 ply, depth, carry;
    i32 best, alpha, beta;
    u32 flags;  // child flags for the moves still to come
    i32 searched;
    i32 move_count;
};
// What the search asks of the parallel search above it, installed by it when
// its threads start. Without them a search runs on one thread.
struct ParallelHooks {
    // 1 when another thread could help thread tid now (a cheap pre-test).
    int (*helper_available)(int tid);
    // Searches the node's remaining moves with idle threads; 1 when done and
    // loop holds the merged result, 0 when no split took place.
    int (*split)(SearchTree& tree, NodeLoop& loop);
    // Idle helpers wait without sleeping while a search runs.
    void (*wake_helpers)();
    void (*park_helpers)();
};
extern ParallelHooks Parallel;
void search_install_parallel_hooks(const ParallelHooks& hooks);

// Offers the node's remaining moves to idle threads, after a move that did
// not reach beta with more moves to come; 1 when they were searched there and
// loop holds the merged result. The single-processor engine never splits.
inline int search_split(SearchTree& tree, NodeLoop& loop) {
    if constexpr (MULTI_PROCESSOR) {
        if (search_threads_in_use() > 1 && static_cast<u32>(loop.move_count) > 2 &&
            loop.alpha < loop.beta && loop.depth > 2 && Parallel.split != nullptr &&
            Parallel.helper_available(static_cast<int>(tree.position.poll_word)))
            return Parallel.split(tree, loop);
    }
    return 0;
}

// The node poll of thread 0 while it waits at a split point: the poll and the
// periodic lines once the other threads' nodes have run the budget out.
void search_poll_waiting();

// One whole search from the root Position: mode SEARCH_STATE_TIMED ("go"),
// SEARCH_STATE_PONDER or SEARCH_STATE_MEASURE; option_word = OptionFlags; the
// clock values are the side's budget. Prints "bestmove" (except when
// measuring). Returns the stop code of a search that ended timed, else
// STOP_COMMAND.
u32 search_root(int side, int mode, u32 option_word, i64 moves_to_go, i64 time_left, i64 increment);

// 1 while the search was started by "go infinite": its "bestmove" waits for
// "stop".
extern u8 SearchInfinite;

// The front end changes the search's state only through these.
inline void search_set_infinite(bool infinite) { SearchInfinite = infinite ? 1 : 0; }
inline void search_set_idle() { SearchState = SEARCH_STATE_IDLE; }
inline void search_set_strength_rate(i32 rate) { StrengthNodeRate = rate; }
inline void search_set_calibrated_nps(i32 nps) { CalibratedNps = nps; }
inline void search_reset_node_count() { search_set_node_count(0); }
// Start-up: the root table's lines in their fixed buffers, all empty.
void search_clear_root_tables();

inline bool search_tree_stopped(const SearchTree& tree) {
    if constexpr (MULTI_PROCESSOR)
        return ThreadRecords[tree.position.poll_word].stop.load(std::memory_order_relaxed) != 0;
    else
        return search_stop_code() != 0;
}
