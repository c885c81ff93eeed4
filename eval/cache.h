// Probe and store of the evaluation cache, used by eval_evaluate. Threads share
// the tables without a lock: every word is read and written with a relaxed
// atomic access, and a torn entry fails the XOR test.
#pragma once

#include <atomic>

#include "eval/eval.h"

// What a hit hands back.
struct EvalCacheHit {
    u16 flags;  // flag bits 0-12 at store time
    i32 score;
    u16 threat_word;
    u16 threat_move;
};

// Scores the 16-bit field holds: score + 8192 in 0..16383.
inline constexpr i32 EVAL_CACHE_SCORE_MIN = -8192;
inline constexpr i32 EVAL_CACHE_SCORE_MAX = 8191;

inline EvalCacheEntry* evalcache_entry(int side, u32 key_b) {
    return &EvalCache.table[side][key_b & EvalCache.mask];
}

inline u32 evalcache_load(u32& word) {
    return std::atomic_ref<u32>(word).load(std::memory_order_relaxed);
}
inline void evalcache_write(u32& word, u32 value) {
    std::atomic_ref<u32>(word).store(value, std::memory_order_relaxed);
}

// Returns true on a hit. The caller checks that a cache exists (mask != 0).
inline bool evalcache_probe(int side, u32 key_a, u32 key_b, EvalCacheHit* hit) {
    EvalCacheEntry* e = evalcache_entry(side, key_b);
    u32 data0 = evalcache_load(e->data0);
    u32 data1 = evalcache_load(e->data1);
    if ((evalcache_load(e->check0) ^ data0) != key_b || (evalcache_load(e->check1) ^ data1) != key_a)
        return false;
    hit->flags = static_cast<u16>(data0 & EVAL_CACHED_FLAGS);
    hit->score = static_cast<i32>(data0 >> 16) - 8192;
    hit->threat_word = static_cast<u16>(data1 & 0xffff);
    hit->threat_move = static_cast<u16>(data1 >> 16);
    return true;
}

// Overwrites the entry of the position. A score outside -8192..8191 would not
// read back as itself, so it is not stored. The caller checks for a cache.
inline void evalcache_store(int side, u32 key_a, u32 key_b, u16 flags, i32 score, u16 threat_word,
                            u16 threat_move) {
    if (score < EVAL_CACHE_SCORE_MIN || score > EVAL_CACHE_SCORE_MAX) return;
    EvalCacheEntry* e = evalcache_entry(side, key_b);
    u32 data0 = (flags & EVAL_CACHED_FLAGS) | (static_cast<u32>(score + 8192) << 16);
    u32 data1 = threat_word | (static_cast<u32>(threat_move) << 16);
    evalcache_write(e->check0, key_b ^ data0);
    evalcache_write(e->check1, key_a ^ data1);
    evalcache_write(e->data0, data0);
    evalcache_write(e->data1, data1);
}
