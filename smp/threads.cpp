// The helper threads: created at start-up, asleep between searches, spinning
// while a search runs so that work handed to them starts at once, and ended
// and joined at shutdown. Thread 0, the main thread, passes through the same
// wait loop while it waits at a split point of its own.
#include <array>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/spin_lock.h"
#include "search/search.h"
#include "smp/smp.h"

SmpFlags Smp;

namespace {

// Sleeping and waking of idle helpers only; never held with SplitLock or a
// split point's lock.
std::mutex WaitLock;
std::condition_variable WaitCondition;

// Never destroyed: a thread object still joinable at exit would end the
// program, and the exits that skip shutdown leave helpers running.
std::array<std::thread, MAX_THREADS>& helper_threads() {
    static auto* threads = new std::array<std::thread, MAX_THREADS>();
    return *threads;
}
int HelpersRunning = 0;

// Thread 0 looks at the clock and the input every this many turns of its
// wait loop (each turn is a pause of some tens of cycles).
constexpr u32 INPUT_CHECK_SPINS = 256;
// A spinning helper yields its processor every this many turns.
constexpr u32 YIELD_SPINS = 1024;

int split_hook(SearchTree& tree, NodeLoop& loop) {
    return smp_split(tree, loop.ply, loop.depth, loop.carry, &loop.best, &loop.alpha, &loop.beta,
                     loop.flags, &loop.searched, &loop.move_count, &loop.current, loop.last);
}

bool holds_work(const ThreadRecord& r) { return (r.state.load(std::memory_order_acquire) & THREAD_WORK) != 0; }

bool finished(const SplitPoint* waiting_at) {
    return waiting_at != nullptr && waiting_at->workers.load(std::memory_order_acquire) == 0;
}

// A helper spins while a search runs and its number is among the threads
// in use; otherwise it sleeps.
bool may_spin(int t) { return Smp.awake.load(std::memory_order_relaxed) != 0 && t < search_threads_in_use(); }

}  // namespace

void smp_init_threads(int n) {
    search_install_parallel_hooks({smp_idle_helper_available, split_hook, smp_wake_helpers, smp_park_helpers});
    if (n <= 1) return;
    for (int t = 0; t < MAX_THREADS; ++t) SplitCount[t].store(0, std::memory_order_relaxed);
    for (int t = 1; t < n; ++t) {
        ThreadRecord& r = ThreadRecords[t];
        r.stop.store(0, std::memory_order_relaxed);
        r.state.store(0, std::memory_order_relaxed);
        try {
            helper_threads()[static_cast<std::size_t>(t)] = std::thread(smp_thread_entry, t);
        } catch (const std::system_error&) {
            // The threads that run are all there is.
            search_settings_set_processors(t);
            search_settings_set_threads(search_threads_in_use());
            break;
        }
        HelpersRunning = t;
        while (r.state.load(std::memory_order_acquire) == 0) std::this_thread::yield();
    }
}

void smp_thread_entry(int t) { smp_thread_wait(nullptr, t); }

void smp_thread_wait(SplitPoint* waiting_at, int t) {
    ThreadRecord& me = ThreadRecords[t];
    me.state.fetch_or(THREAD_ALIVE, std::memory_order_release);
    for (;;) {
        // Idle until work arrives or the split point waited at is done.
        for (u32 spins = 1; !holds_work(me) && !finished(waiting_at); ++spins) {
            if (t == 0) {
                // The clock, the input and the periodic lines go on while
                // the other threads' nodes run the poll budget down.
                if (spins % INPUT_CHECK_SPINS == 0) search_poll_waiting();
                platform_cpu_pause();
            } else if (may_spin(t)) {
                // On a machine with more threads than processors a spinning
                // thread lets a preempted one finish its share.
                if (spins % YIELD_SPINS == 0) std::this_thread::yield();
                platform_cpu_pause();
            } else {
                std::unique_lock<std::mutex> lock(WaitLock);
                WaitCondition.wait(lock, [&] {
                    return holds_work(me) || finished(waiting_at) ||
                           Smp.quit.load(std::memory_order_relaxed) != 0 || may_spin(t);
                });
            }
        }
        if (Smp.quit.load(std::memory_order_acquire) != 0) {
            me.state.store(0, std::memory_order_release);
            return;
        }
        if (holds_work(me)) {
            me.state.fetch_and(~THREAD_WORK, std::memory_order_relaxed);
            SplitPoint* sp = me.split.load(std::memory_order_relaxed);
            // Read before the share is done: the owner may reuse the split
            // point as soon as the last worker has left it.
            const bool lent = sp->owner != t;
            const u32 slot = sp->slot[static_cast<std::size_t>(t)];
            smp_search_split_point(sp, t);
            if (lent) InstanceInUse[slot].store(0, std::memory_order_release);
            me.state.fetch_and(~THREAD_BUSY, std::memory_order_release);
        }
        if (finished(waiting_at)) return;
    }
}

void smp_wake_helpers() {
    Smp.awake.store(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(WaitLock);
    WaitCondition.notify_all();
}

void smp_notify_sleepers() {
    std::lock_guard<std::mutex> lock(WaitLock);
    WaitCondition.notify_all();
}

void smp_park_helpers() { Smp.awake.store(0, std::memory_order_relaxed); }

void smp_shutdown_threads() {
    if (HelpersRunning == 0) return;
    Smp.quit.store(1, std::memory_order_release);
    for (ThreadRecord& r : ThreadRecords) {
        r.stop.store(1, std::memory_order_relaxed);
        r.state.fetch_or(THREAD_WORK, std::memory_order_release);
    }
    Smp.awake.store(1, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(WaitLock);
        WaitCondition.notify_all();
    }
    for (int t = 1; t <= HelpersRunning; ++t) helper_threads()[static_cast<std::size_t>(t)].join();
    HelpersRunning = 0;
}

int smp_helpers_running() { return HelpersRunning; }
