// The transposition table: two tables of four-entry buckets (one per side to
// move), entries validated by XOR, generations, learned entries and hashfull.
#pragma once

#include <atomic>

#include "board/base.h"

// Four words; the check words hold the key words XORed with the data words, so
// an entry torn by two writers fails validation and reads as a miss.
struct TtEntry {
    u32 check_b;  // key word B ^ data_lo
    u32 check_a;  // key word A ^ data_hi
    u32 data_lo;  // bits 0-15 flags word, 16-31 score + 16384
    u32 data_hi;  // bits 0-15 Move, 16-31 extra word (move depth or learn priority)
};
static_assert(sizeof(TtEntry) == 16);

inline constexpr int TT_BUCKET_ENTRIES = 4;
// A bucket is one cache line.
inline constexpr int TT_ALIGNMENT = 64;

// Flags word bits.
inline constexpr u32 TT_GENERATION_MASK = 0x0007;
inline constexpr u32 TT_FLAG_MATE = 0x0010;         // score stored relative to the node
inline constexpr u32 TT_FLAG_MATE_THREAT = 0x0020;  // the side to move gets mated
inline constexpr u32 TT_BOUND_UPPER = 0x0040;
inline constexpr u32 TT_BOUND_LOWER = 0x0080;
inline constexpr u32 TT_BOUND_EXACT = 0x00c0;
inline constexpr u32 TT_BOUND_MASK = 0x00c0;
inline constexpr u32 TT_FLAG_LEARNED = 0x8000;
inline constexpr int TT_DEPTH_SHIFT = 8;
inline constexpr u32 TT_DEPTH_MASK = 0x3f;
// What a probe returns of the flags word.
inline constexpr u32 TT_PROBE_MASK = 0x80ff;
// Added to a score so that it stores as an unsigned half word.
inline constexpr i32 TT_SCORE_OFFSET = 16384;
// Depth a probe reports for a mate score until the root has seen a mate.
inline constexpr i32 TT_MATE_DEPTH = 62;

struct TranspositionTable {
    TtEntry* tables[2];   // by side to move; null when no table is held
    u32 entry_count;      // entries per table = 32 x TtSizeKb
    u32 index_mask;       // (Q - 1) with the two low bits cleared
    u32 fold_offset;      // Q / 2
    // Entries taken into this generation; 31 at a new search. Apart from the
    // fields every probe reads, since every thread writes it.
    alignas(64) std::atomic<u32> written_count;
};

extern TranspositionTable TransTable;
extern u8 TtGeneration;  // 1..7
extern u32 HashSizeKb;   // table plus evaluation cache, 0 = no table
extern u32 TtSizeKb;     // the transposition-table part

// Set by the root search when it stores a learned entry; cleared by every
// load and save of the learning file.
extern u8 LearnDirty;
inline void hash_set_learn_dirty(u8 dirty) { LearnDirty = dirty; }

// Smallest size the fallback of the front end's resize tries; below it no
// table is made.
inline constexpr u32 HASH_MIN_KB = 2;

u32 hash_alloc(u32 kb);
void hash_clear(int all);
// Frees both tables (the evaluation cache is freed by its own function).
void hash_free_tables();
u32 hash_probe(Position& pos, int side, i32* score, i32* depth, i32 ply, Move* move);
void hash_store(Position& pos, int side, u32 flags, i32 score, i32 extra, i32 depth, i32 ply,
                Move move);

// Calls visit for every learned entry, White's table first, in table order.
void hash_for_each_learned(void (*visit)(int side, const TtEntry* entry));

// Advances TtGeneration at a new search: 1..7, 7 followed by 1.
void hash_advance_generation();
// written_count x 1000 / entries of both tables, 0 without a table.
u32 hash_full_permille();
// Size after a failed try of n KB on the way down from a request of kb KB:
// kb, P, 3P/4, P/2, 3P/8, ...; 0 once below HASH_MIN_KB. quarter carries the
// alternation between calls (start it at 0).
u32 hash_fallback_size(u32 kb, u32 n, u32* quarter);
