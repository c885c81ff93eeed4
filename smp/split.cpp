// Split points: a node whose first moves the owner has searched alone hands
// the rest of its move list to idle threads, each searching with an instance
// lent from the pool, and the results merge under the split point's lock.
#include <cstdio>
#include <cstring>

#include "board/game.h"
#include "eval/eval.h"
#include "platform/fatal.h"
#include "search/node.h"
#include "search/search.h"
#include "smp/smp.h"

SplitPoint SplitPoints[MAX_THREADS][SPLIT_POINTS_PER_THREAD];
std::atomic<u32> SplitCount[MAX_THREADS];
std::atomic<u8> InstanceInUse[INSTANCE_POOL_SIZE];

namespace {

bool idle(int t) { return ThreadRecords[t].state.load(std::memory_order_relaxed) <= THREAD_ALIVE; }

// The helpful-master rule: a thread waiting at split points of its own helps
// only at a split point of a thread that works for it at its newest one.
bool may_help(int t, int tid) {
    const u32 count = SplitCount[t].load(std::memory_order_relaxed);
    return count == 0 ||
           SplitPoints[t][count - 1].helping[static_cast<std::size_t>(tid)].load(std::memory_order_relaxed) != 0;
}

// Whether some thread other than tid, of the n in use, could help it now.
bool idle_test(int tid, int n) {
    if (n <= 0) return false;
    // Of two threads an idle other one is always waiting for tid.
    if (n == 2) return idle(tid == 0 ? 1 : 0);
    for (int t = 0; t < n; ++t)
        if (t != tid && idle(t) && may_help(t, tid)) return true;
    return false;
}

// A cut-off at a split point ends all work below it, also work that the
// owner or a helper has split again since. Acquire pairs with the release
// store of cut_off in the merge: whoever sees a flag sees what came before it.
bool cut_off_at_or_above(const SplitPoint* sp) {
    for (; sp != nullptr; sp = sp->parent)
        if (sp->cut_off.load(std::memory_order_acquire) != 0) return true;
    return false;
}

// The pool has no instance left: the program cannot go on.
[[noreturn]] void instances_exceeded() {
    char debug_text[64], pgn_text[64];
    std::snprintf(debug_text, sizeof debug_text, "info string INSTANCES EXCEEDED %d\n", INSTANCE_POOL_SIZE);
    std::snprintf(pgn_text, sizeof pgn_text, "Game at instance failure %d\n", INSTANCE_POOL_SIZE);
    util_fatal_exit_messages(debug_text, pgn_text);
}

// The first free pool index from 1; never returns without one.
u32 borrow_instance() {
    for (u32 k = 1; k < INSTANCE_POOL_SIZE; ++k)
        if (InstanceInUse[k].load(std::memory_order_acquire) == 0) return k;
    instances_exceeded();
}

// The helper's instance: the owner's position and lines as they stand. The
// move lists stay in the owner's instance and are handed out an entry at a
// time; the helper's children generate from the same offset in its own.
// Only the lines below the split ply are the owner's alone: the rows above
// are merged into by threads working at its outer split points.
void copy_instance(SearchTree& to, const SearchTree& from, int ply, int t) {
    board_copy_position(to.position, from.position);
    const std::size_t first = PV_OFFSET[static_cast<std::size_t>(ply + 1)];
    std::memcpy(to.pv_store + first, from.pv_store + first, (PV_STORE_SIZE - first) * sizeof(u16));
    std::memcpy(to.movelist_index, from.movelist_index, sizeof to.movelist_index);
    to.position.poll_word = static_cast<u32>(t);
}

// A stop set after a cut-off is a release that stopped() acquires: a thread
// that leaves its work on the stop then reads cut_off as set at its join.
// Without the pair it could read the flag as clear (nothing orders the two
// stores for it on a weakly ordered processor), clear its stop again and
// store the partial result of a node whose moves were not all searched.
// The search's own stop test may stay relaxed: an owner reads its flag
// again with stopped() before it waits for its helpers, and a helper before
// it merges a score.
void set_stop(int t) { ThreadRecords[t].stop.store(1, std::memory_order_release); }
bool stopped(int t) { return ThreadRecords[t].stop.load(std::memory_order_acquire) != 0; }

// After a cut-off at sp, the threads at split points opened below it stop
// too. Their owners pass a stop on only while they search a share of their
// own; an owner that is already waiting for its helpers would let them finish
// a move list whose result nobody takes. Split points are opened and joined
// under SplitLock, so the chains read here stand still.
void stop_work_below(const SplitPoint* sp, int tid) {
    std::lock_guard<std::mutex> lock(SplitLock);
    for (int t = 0; t < search_threads_in_use(); ++t) {
        if (t == tid || stopped(t)) continue;
        for (const SplitPoint* at = ThreadRecords[t].split.load(std::memory_order_relaxed); at != nullptr;
             at = at->parent)
            if (at == sp) {
                set_stop(t);
                break;
            }
    }
}

}  // namespace

int smp_idle_helper_available(int tid) { return idle_test(tid, search_threads_in_use()) ? 1 : 0; }

int smp_split(SearchTree& tree, i32 ply, i32 depth, i32 ext_carry, i32* best, i32* alpha, i32* beta,
              u32 flags, i32* searched, i32* move_count, MoveEntry** cursor, MoveEntry* end) {
    const int tid = static_cast<int>(tree.position.poll_word);
    ThreadRecord& me = ThreadRecords[tid];
    SplitLock.lock();
    // Step 1: a stopped thread, one working below a cut-off or one that
    // nobody could help does not split.
    SplitPoint* parent = me.split.load(std::memory_order_relaxed);
    if (stopped(tid) || !idle_test(tid, search_threads_in_use()) || cut_off_at_or_above(parent)) {
        SplitLock.unlock();
        return 0;
    }
    // Step 2: the owner's next split point.
    const u32 k = SplitCount[tid].load(std::memory_order_relaxed);
    if (k >= SPLIT_POINTS_PER_THREAD) {
        SplitLock.unlock();
        return 0;
    }
    SplitPoint* sp = &SplitPoints[tid][k];
    SplitCount[tid].store(k + 1, std::memory_order_relaxed);

    // Step 3: the node as it stands.
    sp->parent = parent;
    sp->depth = depth;
    sp->ply = ply;
    sp->ext_carry = ext_carry;
    sp->flags = flags & ~(SEARCH_FLAG_PV | SEARCH_FLAG_NULL_WINDOW);
    sp->cursor = *cursor;
    sp->end = end;
    sp->alpha.store(*alpha, std::memory_order_relaxed);
    sp->beta = *beta;
    sp->best = *best;
    sp->searched = *searched;
    sp->started = *searched;
    sp->move_count = *move_count;
    sp->workers.store(0, std::memory_order_relaxed);
    sp->owner = tid;
    sp->cut_off.store(0, std::memory_order_relaxed);
    for (auto& h : sp->helping) h.store(0, std::memory_order_relaxed);

    // Step 4: the owner and every idle thread that may help it.
    for (int t = 0; t < search_threads_in_use(); ++t) {
        const auto ti = static_cast<std::size_t>(t);
        if (t == tid) {
            sp->tree[ti] = &tree;
            me.split.store(sp, std::memory_order_relaxed);
        } else if (!idle(t) || (search_threads_in_use() != 2 && !may_help(t, tid))) {
            continue;
        } else {
            const u32 slot = borrow_instance();
            copy_instance(SearchInstances[slot], tree, ply, t);
            sp->tree[ti] = &SearchInstances[slot];
            sp->slot[ti] = slot;
            InstanceInUse[slot].store(1, std::memory_order_relaxed);
            sp->helping[ti].store(1, std::memory_order_relaxed);
            ThreadRecords[t].split.store(sp, std::memory_order_relaxed);
        }
        sp->workers.fetch_add(1, std::memory_order_relaxed);
    }
    // Step 5: the hand-over. The split point and the cleared stop flag are
    // published with the work bit. The owner's own flag is left alone: it
    // was clear a moment ago, and a cut-off further up may have set it since.
    for (int t = 0; t < MAX_THREADS; ++t) {
        const auto ti = static_cast<std::size_t>(t);
        if (t != tid && sp->helping[ti].load(std::memory_order_relaxed) == 0) continue;
        if (t != tid) ThreadRecords[t].stop.store(0, std::memory_order_relaxed);
        ThreadRecords[t].state.fetch_or(THREAD_BUSY | THREAD_WORK, std::memory_order_release);
    }
    SplitLock.unlock();
    // Outside a search helpers sleep and would not see their work.
    if (Smp.awake.load(std::memory_order_relaxed) == 0) smp_notify_sleepers();

    // Step 6: the owner searches its share and waits for the others.
    smp_thread_wait(sp, tid);

    // Step 7: the join.
    SplitLock.lock();
    *alpha = sp->alpha.load(std::memory_order_relaxed);
    *cursor = sp->cursor;
    *beta = sp->beta;
    *best = sp->best;
    *move_count = sp->move_count;
    *searched = sp->searched;
    me.state.fetch_or(THREAD_BUSY, std::memory_order_relaxed);
    // The owner goes on unless the whole search stops or a cut-off above
    // has made its work useless; then it keeps unwinding.
    const bool keep_stopping = search_stop_code() != 0 || cut_off_at_or_above(parent);
    me.stop.store(keep_stopping ? 1 : 0, std::memory_order_relaxed);
    me.split.store(parent, std::memory_order_relaxed);
    SplitCount[tid].store(k, std::memory_order_relaxed);
    SplitLock.unlock();
    return 1;
}

MoveEntry* smp_take_move(SplitPoint* sp, i32* before) {
    std::lock_guard<std::mutex> lock(sp->mutex);
    if (sp->cursor >= sp->end) return nullptr;
    MoveEntry* e = ++sp->cursor;
    MoveEntry* pick = e;
    for (MoveEntry* x = e + 1; x <= sp->end; ++x)
        if (x->score > pick->score) pick = x;
    std::swap(*e, *pick);
    *before = sp->started++;
    return e;
}

void smp_drop_move(SplitPoint* sp) {
    std::lock_guard<std::mutex> lock(sp->mutex);
    --sp->started;
}

void smp_search_split_point(SplitPoint* sp, int tid) {
    SearchTree& tree = *sp->tree[static_cast<std::size_t>(tid)];
    Position& pos = tree.position;
    const int side = static_cast<int>(pos.side_to_move);
    const i32 ply = sp->ply;
    const i32 depth = sp->depth;
    const i32 carry = sp->ext_carry;
    const i32 beta = sp->beta;
    const bool in_check = (pos.undo_top()->flags & UNDO_FLAG_CHECK) != 0;
    u16* owner_pv = sp->tree[static_cast<std::size_t>(sp->owner)]->pv(ply);

    // Step 2: take the best remaining entry, search it, merge.
    while (beta > sp->alpha.load(std::memory_order_relaxed) && !stopped(tid)) {
        i32 searched_before;
        MoveEntry* e = smp_take_move(sp, &searched_before);
        if (e == nullptr) break;
        const Move m = e->move;
        const int hindex = move_history_index(pos, side, m);
        search_count_node(pos);
        board_make_move(pos, m);
        if (board_king_left_attacked(pos, side)) {
            board_unmake_move(pos);
            smp_drop_move(sp);
            continue;
        }
        UndoRecord* child_top = pos.undo_top();
        const bool gives_check = (child_top->flags & UNDO_FLAG_CHECK) != 0;
        i32 score;
        if (game_is_repetition(pos, SearchRootPly)) {
            score = DrawScore[side];
            tree.pv(ply + 1)[0] = 0;
        } else {
            // As the node's own loop after its first move; the depth is above
            // 2, so every child is a full alpha-beta node.
            const bool reduce =
                late_move_reduced(pos, side, m, hindex, searched_before, in_check, gives_check);
            const auto alpha = [sp] { return sp->alpha.load(std::memory_order_relaxed); };
            score = search_later_move(tree, ply, depth - 1, carry, alpha, beta, sp->flags, reduce);
        }
        const Move shown = static_cast<Move>(m | (gives_check ? MOVE_CHECK_BIT : 0));
        bool cut_here = false;
        {
            std::lock_guard<std::mutex> lock(sp->mutex);
            e->score = ORDER_SEARCHED;
            ++sp->searched;
            if (in_check && score < -MATE_BOUND) --sp->move_count;
            if (score > sp->best && !stopped(tid)) {
                sp->best = score;
                if (score > sp->alpha.load(std::memory_order_relaxed)) {
                    sp->alpha.store(score, std::memory_order_relaxed);
                    copy_pv(owner_pv, tree.pv(ply + 1), shown);
                    if (score >= beta) {
                        // Everyone else here stops; the owner goes on once
                        // all have left.
                        e->score = ORDER_CUT_OFF;
                        // Before the stops below; read by cut_off_at_or_above.
                        sp->cut_off.store(1, std::memory_order_release);
                        for (int t = 0; t < MAX_THREADS; ++t)
                            if (t != tid && (t == sp->owner || sp->helping[static_cast<std::size_t>(t)].load(
                                                                   std::memory_order_relaxed) != 0))
                                set_stop(t);
                        cut_here = true;
                    }
                }
            }
        }
        if (cut_here) stop_work_below(sp, tid);
        board_unmake_move(pos);
    }

    // Step 3: leave. An owner told to stop takes its helpers with it.
    std::lock_guard<std::mutex> lock(sp->mutex);
    if (tid == sp->owner && stopped(tid))
        for (int t = 0; t < MAX_THREADS; ++t)
            if (sp->helping[static_cast<std::size_t>(t)].load(std::memory_order_relaxed) != 0) set_stop(t);
    sp->helping[static_cast<std::size_t>(tid)].store(0, std::memory_order_relaxed);
    sp->workers.fetch_sub(1, std::memory_order_release);
}
