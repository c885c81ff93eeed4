// The transposition table: allocation with its fallback sizes, clearing,
// probing and storing. Entry words are read and written with relaxed atomics:
// threads share the table without a lock and the XOR check rejects torn entries.
#include "search/hash.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "eval/cache.h"
#include "eval/eval.h"
#include "platform/platform.h"
#include "search/history.h"
#include "search/search.h"
#include "search/settings.h"

TranspositionTable TransTable{{nullptr, nullptr}, 0, 0, 0, {0}};
u8 TtGeneration = 1;
u32 HashSizeKb = 0;
u32 TtSizeKb = 0;
u8 LearnDirty = 0;

namespace {

struct EntryWords {
    u32 check_b, check_a, data_lo, data_hi;
};

EntryWords entry_load(const TtEntry& e) {
    return {relaxed_load(e.check_b), relaxed_load(e.check_a), relaxed_load(e.data_lo),
            relaxed_load(e.data_hi)};
}

void entry_write(TtEntry& e, u32 key_a, u32 key_b, u32 data_lo, u32 data_hi) {
    relaxed_store(e.data_lo, data_lo);
    relaxed_store(e.data_hi, data_hi);
    relaxed_store(e.check_b, key_b ^ data_lo);
    relaxed_store(e.check_a, key_a ^ data_hi);
}

bool entry_matches(const EntryWords& w, u32 key_a, u32 key_b) {
    return (w.check_b ^ w.data_lo) == key_b && (w.check_a ^ w.data_hi) == key_a;
}

void count_written() {
    TransTable.written_count.store(TransTable.written_count.load(std::memory_order_relaxed) + 1,
                                   std::memory_order_relaxed);
}

TtEntry* bucket_of(int side, u32 key_b) {
    u32 i = key_b & TransTable.index_mask;
    if (i >= TransTable.entry_count) i -= TransTable.fold_offset;
    return TransTable.tables[side] + i;
}

// The bucket and the evaluation-cache entry of the position a move is making,
// fetched while the move is made.
void prefetch_entries(int side, u32 key_b) {
    __builtin_prefetch(bucket_of(side, key_b));
    __builtin_prefetch(evalcache_entry(side, key_b));
}

TtEntry* alloc_table(u32 entries) {
    std::size_t bytes = static_cast<std::size_t>(entries) * sizeof(TtEntry);
    static_assert(TT_ALIGNMENT <= 64);
    return static_cast<TtEntry*>(platform_alloc_table(bytes));
}

u32 largest_power_of_two_at_most(u32 n) { return n == 0 ? 0 : std::bit_floor(n); }

void clear_killers() {
    for (SearchTree& tree : SearchInstances) {
        std::memset(tree.position.killer1, 0, sizeof tree.position.killer1);
        std::memset(tree.position.killer2, 0, sizeof tree.position.killer2);
    }
}

}  // namespace

void hash_free_tables() {
    board_set_key_prefetch(nullptr);
    for (TtEntry*& table : TransTable.tables) {
        std::free(table);
        table = nullptr;
    }
    TransTable.entry_count = TransTable.index_mask = TransTable.fold_offset = 0;
    HashSizeKb = 0;
    TtSizeKb = 0;
}

u32 hash_alloc(u32 kb) {
    HashSizeKb = 0;
    // A table still held would leak: start from nothing.
    hash_free_tables();
    u32 cache_kb = largest_power_of_two_at_most(kb) / 2;
    if (evalcache_alloc(cache_kb) == 0) return 0;
    u32 table_kb = kb - cache_kb;
    u32 entries = 32 * table_kb;
    u32 q = std::bit_ceil(entries);
    TtEntry* white = alloc_table(entries);
    if (white == nullptr) return 0;
    TtEntry* black = alloc_table(entries);
    if (black == nullptr) {
        std::free(white);
        return 0;
    }
    TransTable.tables[WHITE] = white;
    TransTable.tables[BLACK] = black;
    TransTable.entry_count = entries;
    TransTable.index_mask = (q - 1) & ~3u;
    TransTable.fold_offset = q / 2;
    HashSizeKb = kb;
    TtSizeKb = table_kb;
    board_set_key_prefetch(prefetch_entries);
    history_reset();
    clear_killers();
    evalcache_clear();
    return kb;
}

u32 hash_fallback_size(u32 kb, u32 n, u32* quarter) {
    u32 p = largest_power_of_two_at_most(kb);
    u32 next;
    if (n > p) {
        next = p;
    } else if (*quarter != 0) {
        next = (*quarter + n) / 2;
        *quarter = 0;
    } else {
        *quarter = n / 4;
        next = n - *quarter;
        // Three quarters of a size below 4 KB is the size itself: go on halving.
        if (*quarter == 0) next = n / 2;
    }
    return next < HASH_MIN_KB ? 0 : next;
}

void hash_for_each_learned(void (*visit)(int side, const TtEntry* entry)) {
    for (int side = 0; side < 2; ++side) {
        const TtEntry* table = TransTable.tables[side];
        if (table == nullptr) continue;
        for (u32 i = 0; i < TransTable.entry_count; ++i)
            if (relaxed_load(table[i].data_lo) & TT_FLAG_LEARNED) visit(side, &table[i]);
    }
}

void hash_clear(int all) {
    if (HashSizeKb == 0) return;
    for (TtEntry* table : TransTable.tables) {
        for (u32 i = 0; i < TransTable.entry_count; ++i) {
            TtEntry& e = table[i];
            if (!all && (relaxed_load(e.data_lo) & TT_FLAG_LEARNED)) continue;
            relaxed_store(e.data_lo, 0u);
            relaxed_store(e.data_hi, 0u);
        }
    }
    history_reset();
    clear_killers();
    evalcache_clear();
}

void hash_advance_generation() { TtGeneration = TtGeneration >= 7 ? 1 : TtGeneration + 1; }

u32 hash_full_permille() {
    u64 entries = static_cast<u64>(TtSizeKb) * 64;
    if (entries == 0) return 0;
    return static_cast<u32>(TransTable.written_count.load(std::memory_order_relaxed) * 1000ull /
                            entries);
}

void hash_store(Position& pos, int side, u32 flags, i32 score, i32 extra, i32 depth, i32 ply,
                Move move) {
    // Step 1: the new flags word; mate scores become distances from this node.
    u32 word = (static_cast<u32>(depth) << TT_DEPTH_SHIFT | flags) & 0xffff;
    i32 stored = score;
    if (score > MATE_BOUND) {
        stored = score + ply - 1;
        word |= TT_FLAG_MATE;
    } else if (score < -MATE_BOUND) {
        stored = score - ply + 1;
        word |= TT_FLAG_MATE;
    }
    u32 data_lo = static_cast<u32>(stored + TT_SCORE_OFFSET) << 16 | word;
    u32 key_a = pos.key_a, key_b = pos.key_b;
    TtEntry* bucket = bucket_of(side, key_b);

    // Step 2: an entry of this position.
    for (int k = 0; k < TT_BUCKET_ENTRIES; ++k) {
        EntryWords w = entry_load(bucket[k]);
        if (!entry_matches(w, key_a, key_b)) continue;
        // Step 4: move and data are decided separately.
        u32 old_word = w.data_lo & 0xffff;
        u32 data_hi = w.data_hi;
        bool learned = (old_word & TT_FLAG_LEARNED) != 0;
        if (move != 0 && !learned && (depth > static_cast<i32>(w.data_hi >> 16) || depth < 0))
            data_hi = move | (static_cast<u32>(depth) & 0xffff) << 16;
        u32 new_lo = w.data_lo;
        if (word >= old_word) {
            new_lo = data_lo;
            if ((old_word & TT_GENERATION_MASK) != TtGeneration) count_written();
        }
        entry_write(bucket[k], key_a, key_b, new_lo, data_hi);
        return;
    }

    // Step 3: a victim. Entries of other generations that are not learned go
    // first, the smallest flags word of them; else the smallest of all.
    int victim = -1;
    u32 victim_word = 0;
    for (int k = 0; k < TT_BUCKET_ENTRIES; ++k) {
        u32 w = relaxed_load(bucket[k].data_lo) & 0xffff;
        if ((w & TT_FLAG_LEARNED) || (w & TT_GENERATION_MASK) == TtGeneration) continue;
        if (victim < 0 || w < victim_word) {
            victim = k;
            victim_word = w;
        }
    }
    if (victim < 0) {
        for (int k = 0; k < TT_BUCKET_ENTRIES; ++k) {
            u32 w = relaxed_load(bucket[k].data_lo) & 0xffff;
            if (victim < 0 || w < victim_word) {
                victim = k;
                victim_word = w;
            }
        }
    }
    if ((victim_word & TT_GENERATION_MASK) != TtGeneration) count_written();
    u32 extra_word = (flags & TT_FLAG_LEARNED) ? static_cast<u32>(extra) & 0xffff
                     : move != 0              ? static_cast<u32>(depth) & 0xffff
                                              : 0;
    entry_write(bucket[victim], key_a, key_b, data_lo, move | extra_word << 16);
}

u32 hash_probe(Position& pos, int side, i32* score, i32* depth, i32 ply, Move* move) {
    u32 key_a = pos.key_a, key_b = pos.key_b;
    TtEntry* bucket = bucket_of(side, key_b);
    *move = 0;
    for (int k = 0; k < TT_BUCKET_ENTRIES; ++k) {
        EntryWords w = entry_load(bucket[k]);
        if (!entry_matches(w, key_a, key_b)) continue;
        // Step 1: a flags word of 0 never counts.
        u32 word = w.data_lo & 0xffff;
        if (word == 0) return 0;
        // Step 2: entries of earlier searches count only when learned, or with
        // Retain Hash when they hold no mate score.
        bool current = (word & TT_GENERATION_MASK) == TtGeneration;
        if (!current && !(word & TT_FLAG_LEARNED) &&
            !((search_flags() & OPTION_RETAIN_HASH) && !(word & TT_FLAG_MATE)))
            return 0;
        // Step 3: a remembered move must still be possible (a key collision
        // must not reach the board).
        Move m = static_cast<Move>(w.data_hi & 0xffff);
        if (m != 0 && !movegen_is_pseudo_legal(pos, side, &m)) return 0;
        *move = m;
        // Step 4: the depth; a hit refreshes the entry's generation.
        *depth = static_cast<i32>((word >> TT_DEPTH_SHIFT) & TT_DEPTH_MASK);
        if (!current) {
            u32 data_lo = (w.data_lo & ~TT_GENERATION_MASK) | TtGeneration;
            entry_write(bucket[k], key_a, key_b, data_lo, w.data_hi);
            word = data_lo & 0xffff;
            count_written();
        }
        // Step 5: the score, mate scores back to distances from the root.
        i32 value = static_cast<i32>(w.data_lo >> 16) - TT_SCORE_OFFSET;
        if (value < -MATE_BOUND || value > MATE_BOUND) {
            value += value < 0 ? ply - 1 : 1 - ply;
            if (!(RootResultFlags & ROOT_RESULT_MATE_SEEN)) *depth = TT_MATE_DEPTH;
        }
        *score = value;
        return word & TT_PROBE_MASK;
    }
    return 0;
}
