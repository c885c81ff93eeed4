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
TbLock<TB_LOCK_LRU> TbLruLock;
TbLock<TB_LOCK_DECODER> TbDecoderLock;
u8* TbCacheBuffer = nullptr;
u8 TbMaxMen = 0;
char TbPathList[TB_PATH_SIZE] = "/tbs";
i32 TbCacheBytes = 1048576;

namespace {

constexpr u32 EXTENT_CHUNK_MASK = (u32{1} << TB_EXTENT_CHUNK_BITS) - 1;

TbCacheEntry** bucket_of(i32 id, i32 side, u32 chunk) {
    return &TbDescriptors[id].buckets[side]->head[chunk % TB_BUCKETS];
}

TbBucketLock& bucket_lock(i32 id, i32 side, u32 chunk) {
#ifdef TOLVAN_MP
    return TbDescriptors[id].buckets[side]->lock[chunk % TB_BUCKETS];
#else
    (void)id, (void)side, (void)chunk;
    static TbBucketLock none;
    return none;
#endif
}

TbFileLock& file_lock(TbDescriptor& d, int side) {
#ifdef TOLVAN_MP
    return d.file_lock[side];
#else
    (void)d, (void)side;
    static TbFileLock none;
    return none;
#endif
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

// Under TbLruLock.
void free_list_push(TbCacheEntry* e) {
    e->newer = e->bucket_next = e->bucket_prev = nullptr;
    e->older = TbCache.free_list;
    TbCache.free_list = e;
}

// A free entry, else the least recently used one, taken off its lists; it
// then belongs to the caller alone. Null when every entry is lent to other
// threads' reads (a cache of fewer entries than threads).
TbCacheEntry* take_entry() {
    TbHold lru(TbLruLock);
    for (;;) {
        if (TbCacheEntry* e = TbCache.free_list; e != nullptr) {
            TbCache.free_list = e->older;
            e->older = nullptr;
            return e;
        }
        TbCacheEntry* victim = TbCache.lru_tail;
        if (victim == nullptr) return nullptr;
        // The victim's bucket lock comes before TbLruLock: let go, take both
        // in order, and make sure the tail is still the victim in that bucket.
        const i32 id = victim->id, side = victim->side;
        const u32 chunk = victim->chunk;
        lru.unlock();
        TbHold bucket(bucket_lock(id, side, chunk));
        lru.relock(TbLruLock);
        // The tail is linked, so its fields are settled; a changed tail
        // starts the choice again.
        if (TbCache.lru_tail == victim && victim->id == id && victim->side == side &&
            victim->chunk % TB_BUCKETS == chunk % TB_BUCKETS) {
            lru_unlink(victim);
            ++TbCache.evictions;
            lru.unlock();
            bucket_unlink(bucket_of(id, side, chunk), victim);
            return victim;
        }
    }
}

i32 entry_byte(const TbCacheEntry* e, i32 offset) {
    if (offset < 0 || static_cast<u32>(offset) >= e->valid) return TB_SCORE_UNKNOWN;
    return static_cast<i8>(e->data[offset]);
}

// A decoder work area lent from the pool, and its slot; null when all are lent.
TbDecodeBlock* borrow_decode_block(int* slot) {
    TbHold hold(TbDecoderLock);
    for (int i = 0; i < TB_DECODE_BLOCKS; ++i)
        if (TbDecodeBlock* block = TbDecodePool[i]; block != nullptr) {
            TbDecodePool[i] = nullptr;
            *slot = i;
            return block;
        }
    return nullptr;
}

void return_decode_block(TbDecodeBlock* block, int slot) {
    TbHold hold(TbDecoderLock);
    TbDecodePool[slot] = block;
}

enum class Fill { Done, Failed, Busy };

// The stream of an extent, opened on first use from path, with the side's
// file lock held (by file); when the process is out of streams every table's
// is closed, without the lock, and the open tried once more.
std::FILE* extent_stream(TbDescriptor& d, int side, int extent, const char* path, TbHold<TbFileLock>& file) {
    std::FILE* f = tb_shared_load(d.file[side][extent]);
    if (f != nullptr) return f;
    f = std::fopen(path, "rb");
    if (f == nullptr) {
        file.unlock();
        tb_close_all_files();
        file.relock(file_lock(d, side));
        // Another thread may have opened it meanwhile. The path's text stays
        // until the next registration, even when the path is dropped.
        f = tb_shared_load(d.file[side][extent]);
        if (f != nullptr) return f;
        f = std::fopen(path, "rb");
    }
    tb_shared_store(d.file[side][extent], f);
    return f;
}

// Reads chunk c of an extent into e, which the caller holds alone. Failed:
// the file cannot give it (the extent is to be dropped); Busy: no decoder
// work area is free.
Fill fill_entry(TbDescriptor& d, int side, int extent, u32 c, TbCacheEntry* e) {
    TbHold file(file_lock(d, side));
    // A dropped extent stays dropped, even while its stream is open.
    const char* path = tb_shared_load(d.path[side][extent]);
    if (path == nullptr) return Fill::Failed;
    std::FILE* f = extent_stream(d, side, extent, path, file);
    if (f == nullptr) return Fill::Failed;
    const TbDecodeInfo* info = d.decode[side][extent];
    if (info == nullptr) {
        // Plain: the last chunk of a file is short, and only what was read is valid.
        if (fseeko(f, static_cast<off_t>(u64{c} * TB_CHUNK_SIZE), SEEK_SET) != 0) return Fill::Failed;
        std::size_t got = std::fread(e->data, 1, TB_CHUNK_SIZE, f);
        if (got < TB_CHUNK_SIZE && std::ferror(f)) {
            std::clearerr(f);
            return Fill::Failed;
        }
        e->valid = static_cast<u32>(got);
        return Fill::Done;
    }
    // Compressed: one block read into a borrowed work area under the file
    // lock, and decoded outside it.
    if (c >= info->block_count) return Fill::Failed;
    const u64 start = tb_emd_block_start(info, c);
    const u64 size = tb_emd_block_start(info, c + 1) - start;
    if (size > TB_CHUNK_SIZE) return Fill::Failed;
    int slot = 0;
    TbDecodeBlock* work = borrow_decode_block(&slot);
    if (work == nullptr) return Fill::Busy;
    bool read = fseeko(f, static_cast<off_t>(start), SEEK_SET) == 0 && std::fread(work->input, 1, size, f) == size;
    if (!read) std::clearerr(f);
    file.unlock();
    const u32 plain = tb_emd_plain_size(info, c);
    read = read && tb_emd_decode_block(info, work, static_cast<u32>(size), e->data, plain);
    return_decode_block(work, slot);
    if (!read) return Fill::Failed;
    e->valid = plain;
    return Fill::Done;
}

}  // namespace

void tb_close_all_files() {
    for (int id = 1; id < TB_TABLE_COUNT; ++id) {
        TbDescriptor& d = TbDescriptors[id];
        for (int side = 0; side < 2; ++side)
            for (int e = 0; e < TB_MAX_EXTENTS; ++e) {
                if (tb_shared_load(d.file[side][e]) == nullptr) continue;
                // Another thread may be reading it, or closing it too.
                TbHold file(file_lock(d, side));
                if (std::FILE* f = d.file[side][e]; f != nullptr) {
                    std::fclose(f);
                    tb_shared_store(d.file[side][e], static_cast<std::FILE*>(nullptr));
                }
            }
    }
}

void tb_cache_empty() {
    // Between searches: no thread holds a lock, so clearing them whole is safe.
    for (int id = 1; id < TB_TABLE_COUNT; ++id)
        for (int side = 0; side < 2; ++side)
            if (TbDescriptors[id].buckets[side] != nullptr)
                ::new (static_cast<void*>(TbDescriptors[id].buckets[side])) TbBucketArray{};
    TbCache.lru_head = TbCache.lru_tail = nullptr;
    TbCache.free_list = nullptr;
    for (u32 i = TbCache.entry_count; i-- > 0;) free_list_push(&TbCache.entries[i]);
}

int tb_set_cache_size(u8* buffer, u32 bytes) {
    tb_close_all_files();
    TbCache.entry_count = 0;
    TbCache.entries = nullptr;
    TbCache.reads = TbCache.evictions = 0;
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
    TbBucketLock& lock = bucket_lock(id, side, chunk);

    // Step 1: a hit becomes the most recently used entry and the first of its bucket.
    {
        TbHold hold(lock);
        for (TbCacheEntry* e = *bucket; e != nullptr; e = e->bucket_next) {
            if (e->chunk != chunk) continue;
            {
                TbHold lru(TbLruLock);
                if (e != TbCache.lru_head) {
                    lru_unlink(e);
                    lru_link_head(e);
                }
            }
            if (e != *bucket) {
                bucket_unlink(bucket, e);
                bucket_link_front(bucket, e);
            }
            return entry_byte(e, offset);
        }
    }

    // Step 2: the extent and the chunk within it.
    const bool split = (d.flags & TB_FLAG_SPLIT) != 0;
    const u32 extent = split ? chunk >> TB_EXTENT_CHUNK_BITS : 0;
    const u32 c = split ? chunk & EXTENT_CHUNK_MASK : chunk;
    if (extent >= TB_MAX_EXTENTS) return TB_SCORE_UNKNOWN;

    // Step 3: a miss takes a free entry or evicts the least recently used.
    // Two threads missing one chunk may both read it; the newer copy is found
    // first and the other ages out.
    TbCacheEntry* e = take_entry();
    if (e == nullptr) return TB_SCORE_UNKNOWN;
    e->id = id;
    e->side = side;
    e->chunk = chunk;
    e->valid = 0;

    // Step 4: read or decode.
    const Fill fill = fill_entry(d, side, static_cast<int>(extent), c, e);
    if (fill != Fill::Done) {
        TbHold lru(TbLruLock);
        free_list_push(e);
        // A file that failed is dropped; its stream stays until streams are
        // next closed. tolvan-mp: another thread may still read the path's
        // text, which the next registration frees.
        char*& path = d.path[side][extent];
        if (fill == Fill::Failed && path != nullptr) {
#ifdef TOLVAN_MP
            d.dropped_path[side][extent] = path;
#else
            std::free(path);
#endif
            tb_shared_store(path, static_cast<char*>(nullptr));
        }
        return TB_SCORE_UNKNOWN;
    }

    // Step 5: the new entry is the most recently used and first of its bucket.
    TbHold hold(lock);
    TbHold lru(TbLruLock);
    ++TbCache.reads;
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
