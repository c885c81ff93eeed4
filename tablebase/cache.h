// The chunk cache between the probe and the tablebase files: entries carved
// from one buffer, found through 32 buckets per table side and replaced in
// least-recently-used order; and the probe's table read and material bitmap.
#pragma once

#include <cstddef>

#include "board/base.h"
#include "tablebase/emd.h"
#include "tablebase/locks.h"

// What a table read gives when the entry is unknown or cannot be had.
inline constexpr i32 TB_SCORE_UNKNOWN = 32767;
// Buffer bytes counted per entry: the entry count is the buffer size / 8260.
inline constexpr u32 TB_CACHE_SLOT_BYTES = 8260;
inline constexpr u32 TB_CACHE_MIN_BYTES = 32;
// Chunks per extent of a split table: chunk bits above these name the extent.
inline constexpr int TB_EXTENT_CHUNK_BITS = 18;
// Below this the cache is not worth having and the tablebases are off.
inline constexpr i32 TB_CACHE_FLOOR_BYTES = 1048576;

// The header of one cache slot. In use: in one bucket list and in the LRU
// list; free: in the free list (through older) only.
struct TbCacheEntry {
    i32 id;
    i32 side;             // the file's side (0 for both sides of a symmetric table)
    u32 chunk;            // as asked, extent bits included
    u32 valid;            // bytes of data that hold the chunk: a file's last chunk is short
    TbCacheEntry* older;  // towards the least recently used; next free entry
    TbCacheEntry* newer;
    TbCacheEntry* bucket_next;
    TbCacheEntry* bucket_prev;  // null for the first of its bucket
    u8* data;                   // TB_CHUNK_SIZE bytes
};
// The headers and data blocks, with alignment, fit in the bytes counted per entry.
static_assert(sizeof(TbCacheEntry) + TB_CHUNK_SIZE + alignof(TbCacheEntry) <= TB_CACHE_SLOT_BYTES);

struct TbChunkCache {
    u32 entry_count;        // 0 = no cache
    TbCacheEntry* entries;  // the headers, an array at the front of buffer
    TbCacheEntry* free_list;
    TbCacheEntry* lru_tail;  // least recently used entry in use
    TbCacheEntry* lru_head;  // most recently used
    u8* buffer;
    // Since the cache was last set: chunks read (or decoded) into entries,
    // and entries taken from the LRU tail for another chunk.
    u64 reads;
    u64 evictions;
};

extern TbChunkCache TbCache;
// tolvan-mp: guards the LRU list, the free list and the counts of TbCache.
extern TbLock<TB_LOCK_LRU> TbLruLock;
// tolvan-mp: guards the decoders' pool of work areas.
extern TbLock<TB_LOCK_DECODER> TbDecoderLock;
extern u8* TbCacheBuffer;
// The probe's bitmap of materials worth a try, by decimal signature; null
// when there is none (no tables, or no memory for it).
extern u8* TbAvailability;
extern u32 TbAvailabilityBytes;

// Closes every table stream; the cache stays. tolvan-mp: may run while other
// threads read, and is called with no tablebase lock held.
void tb_close_all_files();
// Closes the streams and turns buffer into an empty cache of bytes / 8260
// entries; 0 when bytes < 32 (no cache), else 1.
int tb_set_cache_size(u8* buffer, u32 bytes);
// Puts every entry back on the free list and empties every bucket.
void tb_cache_empty();
// The signed byte at offset (0..8191) of a chunk of a table side's file, or
// TB_SCORE_UNKNOWN when the chunk cannot be read (the extent is then dropped)
// or the file ends before offset, and when every entry or every decoder work
// area is lent to another thread (nothing is dropped then). The caller checks
// that the cache exists and that the side has buckets. tolvan-mp: from any
// number of threads at once.
i32 tb_read_chunk_byte(i32 id, i32 side, u32 chunk, i32 offset);
// The value of one entry of a table side, or TB_SCORE_UNKNOWN.
i32 tb_probe_table(i32 id, i32 side, u64 index);

// tb_cache_setup with the allocator given (tests make it fail); the memory
// must be malloc's, for it is released with free.
using TbAllocFunction = void* (*)(std::size_t bytes);
int tb_cache_setup_with(int rescan, TbAllocFunction alloc);
