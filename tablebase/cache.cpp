// The chunk cache: entries carved from one buffer, 32 buckets per table side,
// least-recently-used replacement; plain chunks read and compressed blocks
// decoded on a miss; and the set-up that options and start-up call.
#include "tablebase/cache.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tablebase/registry.h"
#include "tablebase/tablebase.h"

TbChunkCache TbCache{};
u8* TbCacheBuffer = nullptr;
u8 TbMaxMen = 0;
char TbPathList[TB_PATH_SIZE] = "/tbs";
i32 TbCacheBytes = 1048576;

namespace {

constexpr u32 EXTENT_CHUNK_MASK = (u32{1} << TB_EXTENT_CHUNK_BITS) - 1;

TbCacheEntry** bucket_of(i32 id, i32 side, u32 chunk) {
    return &TbDescriptors[id].buckets[side]->head[chunk % TB_BUCKETS];
}

// The LRU list runs from lru_tail through newer to lru_head.
void lru_unlink(TbCacheEntry* e) {
    if (e->newer != nullptr)
        e->newer->older = e->older;
    else
        TbCache.lru_head = e->older;
    if (e->older != nullptr)
        e->older->newer = e->newer;
    else
        TbCache.lru_tail = e->newer;
    e->older = e->newer = nullptr;
}

void lru_link_head(TbCacheEntry* e) {
    e->newer = nullptr;
    e->older = TbCache.lru_head;
    if (TbCache.lru_head != nullptr)
        TbCache.lru_head->newer = e;
    else
        TbCache.lru_tail = e;
    TbCache.lru_head = e;
}

void bucket_unlink(TbCacheEntry** bucket, TbCacheEntry* e) {
    if (e->bucket_prev != nullptr)
        e->bucket_prev->bucket_next = e->bucket_next;
    else
        *bucket = e->bucket_next;
    if (e->bucket_next != nullptr) e->bucket_next->bucket_prev = e->bucket_prev;
    e->bucket_next = e->bucket_prev = nullptr;
}

void bucket_link_front(TbCacheEntry** bucket, TbCacheEntry* e) {
    e->bucket_prev = nullptr;
    e->bucket_next = *bucket;
    if (*bucket != nullptr) (*bucket)->bucket_prev = e;
    *bucket = e;
}

void free_list_push(TbCacheEntry* e) {
    e->newer = e->bucket_next = e->bucket_prev = nullptr;
    e->older = TbCache.free_list;
    TbCache.free_list = e;
}

// A free entry, else the least recently used one, taken off its lists.
TbCacheEntry* take_entry() {
    TbCacheEntry* e = TbCache.free_list;
    if (e != nullptr) {
        TbCache.free_list = e->older;
        e->older = nullptr;
        return e;
    }
    e = TbCache.lru_tail;
    lru_unlink(e);
    bucket_unlink(bucket_of(e->id, e->side, e->chunk), e);
    return e;
}

i32 entry_byte(const TbCacheEntry* e, i32 offset) {
    if (offset < 0 || static_cast<u32>(offset) >= e->valid) return TB_SCORE_UNKNOWN;
    return static_cast<i8>(e->data[offset]);
}

// The stream of an extent, opened on first use; when the process is out of
// streams every table's is closed and the open tried once more.
std::FILE* extent_stream(TbDescriptor& d, int side, int extent) {
    if (d.file[side][extent] != nullptr) return d.file[side][extent];
    std::FILE* f = std::fopen(d.path[side][extent], "rb");
    if (f == nullptr) {
        tb_close_all_files();
        f = std::fopen(d.path[side][extent], "rb");
    }
    d.file[side][extent] = f;
    return f;
}

// Reads chunk c of an extent into e; false when it cannot be had.
bool fill_entry(TbDescriptor& d, int side, int extent, u32 c, TbCacheEntry* e) {
    // A dropped extent stays dropped, even while its stream is open.
    if (d.path[side][extent] == nullptr) return false;
    std::FILE* f = extent_stream(d, side, extent);
    if (f == nullptr) return false;
    const TbDecodeInfo* info = d.decode[side][extent];
    if (info == nullptr) {
        // Plain: the last chunk of a file is short, and only what was read is valid.
        if (fseeko(f, static_cast<off_t>(u64{c} * TB_CHUNK_SIZE), SEEK_SET) != 0) return false;
        std::size_t got = std::fread(e->data, 1, TB_CHUNK_SIZE, f);
        if (got < TB_CHUNK_SIZE && std::ferror(f)) {
            std::clearerr(f);
            return false;
        }
        e->valid = static_cast<u32>(got);
        return true;
    }
    // Compressed: one block through the decoder's work area.
    TbDecodeBlock* work = TbDecoder;
    if (work == nullptr || c >= info->block_count) return false;
    const u64 start = tb_emd_block_start(info, c);
    const u64 size = tb_emd_block_start(info, c + 1) - start;
    if (size > TB_CHUNK_SIZE || fseeko(f, static_cast<off_t>(start), SEEK_SET) != 0) return false;
    if (std::fread(work->input, 1, size, f) != size) {
        std::clearerr(f);
        return false;
    }
    const u32 plain = tb_emd_plain_size(info, c);
    if (!tb_emd_decode_block(info, work, static_cast<u32>(size), e->data, plain)) return false;
    e->valid = plain;
    return true;
}

}  // namespace

void tb_close_all_files() {
    for (int id = 1; id < TB_TABLE_COUNT; ++id) {
        TbDescriptor& d = TbDescriptors[id];
        for (int side = 0; side < 2; ++side)
            for (int e = 0; e < TB_MAX_EXTENTS; ++e)
                if (d.file[side][e] != nullptr) {
                    std::fclose(d.file[side][e]);
                    d.file[side][e] = nullptr;
                }
    }
}

void tb_cache_empty() {
    for (int id = 1; id < TB_TABLE_COUNT; ++id)
        for (int side = 0; side < 2; ++side)
            if (TbDescriptors[id].buckets[side] != nullptr)
                *TbDescriptors[id].buckets[side] = TbBucketArray{};
    TbCache.lru_head = TbCache.lru_tail = nullptr;
    TbCache.free_list = nullptr;
    for (u32 i = TbCache.entry_count; i-- > 0;) free_list_push(&TbCache.entries[i]);
}

int tb_set_cache_size(u8* buffer, u32 bytes) {
    tb_close_all_files();
    TbCache.entry_count = 0;
    TbCache.entries = nullptr;
    tb_cache_empty();
    TbCache.buffer = nullptr;
    if (bytes < TB_CACHE_MIN_BYTES) return 0;
    TbCache.buffer = buffer;
    const u32 count = bytes / TB_CACHE_SLOT_BYTES;
    if (count == 0) return 1;
    // The headers first, as an array of their own, then the data blocks.
    std::size_t pad =
        (alignof(TbCacheEntry) - reinterpret_cast<std::uintptr_t>(buffer) % alignof(TbCacheEntry)) %
        alignof(TbCacheEntry);
    TbCacheEntry* entries = reinterpret_cast<TbCacheEntry*>(buffer + pad);
    u8* data = buffer + pad + sizeof(TbCacheEntry) * count;
    for (u32 i = 0; i < count; ++i) {
        TbCacheEntry* e = ::new (static_cast<void*>(entries + i)) TbCacheEntry{};
        e->data = data + std::size_t{TB_CHUNK_SIZE} * i;
    }
    TbCache.entries = entries;
    TbCache.entry_count = count;
    tb_cache_empty();
    return 1;
}

i32 tb_read_chunk_byte(i32 id, i32 side, u32 chunk, i32 offset) {
    TbDescriptor& d = TbDescriptors[id];
    TbCacheEntry** bucket = bucket_of(id, side, chunk);

    // Step 1: a hit becomes the most recently used entry and the first of its bucket.
    for (TbCacheEntry* e = *bucket; e != nullptr; e = e->bucket_next) {
        if (e->chunk != chunk) continue;
        if (e != TbCache.lru_head) {
            lru_unlink(e);
            lru_link_head(e);
        }
        if (e != *bucket) {
            bucket_unlink(bucket, e);
            bucket_link_front(bucket, e);
        }
        return entry_byte(e, offset);
    }

    // Step 2: a miss takes a free entry or evicts the least recently used.
    TbCacheEntry* e = take_entry();
    e->id = id;
    e->side = side;
    e->chunk = chunk;
    e->valid = 0;

    // Step 3: the extent and the chunk within it; read or decode.
    const bool split = (d.flags & TB_FLAG_SPLIT) != 0;
    const u32 extent = split ? chunk >> TB_EXTENT_CHUNK_BITS : 0;
    const u32 c = split ? chunk & EXTENT_CHUNK_MASK : chunk;
    if (extent >= TB_MAX_EXTENTS) {
        free_list_push(e);
        return TB_SCORE_UNKNOWN;
    }
    if (!fill_entry(d, side, static_cast<int>(extent), c, e)) {
        // Step 4: the extent is dropped; its stream stays until streams are next closed.
        std::free(d.path[side][extent]);
        d.path[side][extent] = nullptr;
        free_list_push(e);
        return TB_SCORE_UNKNOWN;
    }

    // Step 5: the new entry is the most recently used and first of its bucket.
    lru_link_head(e);
    bucket_link_front(bucket, e);
    return entry_byte(e, offset);
}

int tb_cache_setup_with(int rescan, TbAllocFunction alloc) {
    if (rescan) TbMaxMen = static_cast<u8>(tb_init(TbPathList));
    if (TbMaxMen != 0) {
        // Step 2: the requested size, then halves of it down to 1 MB.
        tb_set_cache_size(nullptr, 0);
        std::free(TbCacheBuffer);
        TbCacheBuffer = nullptr;
        for (;;) {
            u8* buffer =
                TbCacheBytes > 0 ? static_cast<u8*>(alloc(static_cast<std::size_t>(TbCacheBytes))) : nullptr;
            if (buffer != nullptr) {
                TbCacheBuffer = buffer;
                tb_set_cache_size(buffer, static_cast<u32>(TbCacheBytes));
                break;
            }
            TbCacheBytes /= 2;
            if (TbCacheBytes < TB_CACHE_FLOOR_BYTES) {
                TbMaxMen = 0;
                return 0;
            }
        }
    }
    if (TbMaxMen < 3) return 1;
    // Step 3: the bitmap of materials worth a try, one bit per decimal
    // signature of up to TbMaxMen - 1 digits.
    std::free(TbAvailability);
    TbAvailability = nullptr;
    TbAvailabilityBytes = 0;
    u32 bytes = 1;
    for (int i = 2; i < TbMaxMen; ++i) bytes *= 10;
    bytes /= 2;
    u8* bitmap = static_cast<u8*>(alloc(bytes));
    if (bitmap == nullptr) return 0;
    std::memset(bitmap, 0xff, bytes);
    TbAvailability = bitmap;
    TbAvailabilityBytes = bytes;
    return 1;
}

int tb_cache_setup(int reregister) { return tb_cache_setup_with(reregister, std::malloc); }

void tb_free_all() {
    tb_registry_free();
    tb_set_cache_size(nullptr, 0);
    std::free(TbCacheBuffer);
    TbCacheBuffer = nullptr;
    std::free(TbAvailability);
    TbAvailability = nullptr;
    TbAvailabilityBytes = 0;
    TbMaxMen = 0;
}
