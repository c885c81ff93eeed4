// The evaluation cache's tables: allocated with the transposition table's
// share of the Hash memory, cleared with it, freed at shutdown.
#include <cstdlib>
#include <cstring>

#include "eval/cache.h"
#include "platform/platform.h"

EvalCacheTables EvalCache = {{nullptr, nullptr}, 0, 0};

namespace {
// kb * 64 must fit the 32-bit size tag.
constexpr u32 EVAL_CACHE_MAX_KB = 1u << 25;
}  // namespace

void evalcache_free() {
    for (auto& t : EvalCache.table) {
        std::free(t);
        t = nullptr;
    }
    EvalCache.mask = 0;
    EvalCache.size_tag = 0;
}

u32 evalcache_alloc(u32 kb) {
    if (kb != 0 && kb * 64 == EvalCache.size_tag) return EvalCache.size_tag;
    if (EvalCache.size_tag != 0) evalcache_free();
    // No entries, or more than the tag can count, is no cache: a mask of
    // kb * 32 - 1 would otherwise reach outside the tables.
    if (kb == 0 || kb > EVAL_CACHE_MAX_KB) return 0;
    std::size_t entries = static_cast<std::size_t>(kb) * 32;
    auto* white = static_cast<EvalCacheEntry*>(platform_alloc_table(entries * sizeof(EvalCacheEntry)));
    if (!white) return 0;
    auto* black = static_cast<EvalCacheEntry*>(platform_alloc_table(entries * sizeof(EvalCacheEntry)));
    if (!black) {
        std::free(white);
        return 0;
    }
    EvalCache.table[WHITE] = white;
    EvalCache.table[BLACK] = black;
    EvalCache.size_tag = kb * 64;
    EvalCache.mask = kb * 32 - 1;
    return EvalCache.size_tag;
}

void evalcache_clear() {
    if (EvalCache.size_tag == 0) return;
    std::size_t bytes = (static_cast<std::size_t>(EvalCache.mask) + 1) * sizeof(EvalCacheEntry);
    std::memset(EvalCache.table[WHITE], 0, bytes);
    std::memset(EvalCache.table[BLACK], 0, bytes);
}
