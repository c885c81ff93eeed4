// The parallel search of tolvan-mp: helper threads that sleep between
// searches, split points at which idle threads share a node's moves, and the
// search instances lent to them.
#pragma once

#include <array>
#include <atomic>
#include <mutex>

#include "board/board.h"
#include "search/search.h"

// A thread's split points form a stack of this depth.
inline constexpr int SPLIT_POINTS_PER_THREAD = 8;
// SearchInstances: entry 0 is the main thread's own, the rest are lent.
inline constexpr int INSTANCE_POOL_SIZE = SEARCH_INSTANCES;
static_assert(INSTANCE_POOL_SIZE == 72);

// A node whose remaining moves several threads search. The creator (the
// owner) fills it under SplitLock and hands it over; afterwards the fields
// below `mutex` change only under it. alpha is also read without the lock
// for the windows of child searches: a stale value only widens a window.
struct alignas(64) SplitPoint {
    // By thread number: the instance each participant searches with.
    std::array<SearchTree*, MAX_THREADS> tree;
    // The split point whose share the owner was searching when it split
    // here (null at the top of its search): a cut-off there ends this one.
    SplitPoint* parent;
    i32 depth;      // remaining depth of the node, as extended there
    i32 ply;
    i32 ext_carry;  // extension carry handed to every child
    u32 flags;      // child flags of the later moves (no PV, no null window)
    MoveEntry* end;  // the node's last entry (inclusive)
    i32 beta;
    i32 owner;
    // By thread number: pool index of the instance lent to that helper.
    std::array<u32, MAX_THREADS> slot;

    std::mutex mutex;
    MoveEntry* cursor;  // the last entry taken
    std::atomic<i32> alpha;
    i32 best;
    i32 searched;    // moves whose search has finished
    // Legal moves taken so far, finished or not: what the node's own loop
    // would have searched before the next one.
    i32 started;
    i32 move_count;  // lowered by one for each evasion that loses to mate
    // Participants still working, owner included. Each leaves with a release
    // decrement; the owner waits for 0 with acquire loads.
    std::atomic<i32> workers;
    // By thread number: 1 while that helper works here.
    std::array<std::atomic<u32>, MAX_THREADS> helping;
    // 1 once a move reached beta here: a release store made before the
    // stops it sends, read with acquire loads by the joins below it.
    std::atomic<u32> cut_off;
};

// Row t: thread t's split points, SplitCount[t] of them active (changed only
// under SplitLock; read without it by the idle test).
extern SplitPoint SplitPoints[MAX_THREADS][SPLIT_POINTS_PER_THREAD];
extern std::atomic<u32> SplitCount[MAX_THREADS];
// 1 while SearchInstances entry k is lent; entry 0 is never lent. Set under
// SplitLock, cleared by the helper when its share is done.
extern std::atomic<u8> InstanceInUse[INSTANCE_POOL_SIZE];

struct SmpFlags {
    std::atomic<u32> quit{0};   // shutdown: every thread leaves its wait loop
    std::atomic<u32> awake{0};  // a search runs: idle helpers spin instead of sleeping
};
extern SmpFlags Smp;

// --- threads (threads.cpp) --------------------------------------------------------
// Start-up, with the processor count: creates helpers 1..n-1, each waiting
// asleep. A helper that cannot be created lowers the processor count to the
// threads that run. Installs the search's parallel hooks.
void smp_init_threads(int n);
// The body of every helper thread t.
void smp_thread_entry(int t);
// The wait loop of thread t: with no split point it returns at shutdown;
// with one (its owner) once nobody works there any more. Meanwhile it takes
// up the work handed to it, and thread 0 keeps polling clock and input.
void smp_thread_wait(SplitPoint* waiting_at, int t);
// Before and after a search's iterations.
void smp_wake_helpers();
void smp_park_helpers();
// Wakes sleeping helpers to look at their records again (work handed to
// them outside a search).
void smp_notify_sleepers();
// The last step of shutdown: every helper leaves and is joined.
void smp_shutdown_threads();
// Helpers created and running (0 before start-up and after shutdown).
int smp_helpers_running();

// --- split points (split.cpp) --------------------------------------------------------
// Whether some other thread could help thread tid now; read without a lock.
int smp_idle_helper_available(int tid);
// Splits the node of `tree` (its poll word is the thread number) after its
// first moves: 1 when its remaining moves were searched by the owner and the
// idle threads chosen, with the results written back; 0 when no split took
// place and nothing changed.
int smp_split(SearchTree& tree, i32 ply, i32 depth, i32 ext_carry, i32* best, i32* alpha, i32* beta,
              u32 flags, i32* searched, i32* move_count, MoveEntry** cursor, MoveEntry* end);
// Under the split point's lock: the best remaining entry moved to the
// cursor, or null when none is left. *before is the count of legal moves
// taken before it, the count the reduction test asks for: with the finished
// moves only, the moves handed out together at a split would all pass for
// early ones and go unreduced.
MoveEntry* smp_take_move(SplitPoint* sp, i32* before);
// An entry taken that turned out illegal counts for nothing.
void smp_drop_move(SplitPoint* sp);
// The shared move loop of a split point, run by the owner and each helper.
void smp_search_split_point(SplitPoint* sp, int tid);
