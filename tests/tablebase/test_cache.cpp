// The chunk cache: entry counts by size, plain and compressed chunks read
// back through a cache much smaller than the files, least-recently-used
// replacement across tables, short last chunks, split extents, positions
// beyond 4 GB, failed reads that drop an extent, and failed allocations.
#include <fcntl.h>

#include <cstring>
#include <filesystem>

#include "board/board.h"
#include "tests/tablebase/tb_fixture.h"

namespace {

using TbCacheTest = TbFiles;

// Chunks of a bucket, first to last.
std::vector<u32> bucket_chunks(int id, int side, int bucket) {
    std::vector<u32> chunks;
    for (const TbCacheEntry* e = TbDescriptors[id].buckets[side]->head[bucket]; e; e = e->bucket_next)
        chunks.push_back(e->chunk);
    return chunks;
}

i32 read_entry(int id, u64 index) {
    return tb_read_chunk_byte(id, 0, static_cast<u32>(index / TB_CHUNK_SIZE),
                              static_cast<i32>(index % TB_CHUNK_SIZE));
}

// A cache of n entries in a buffer of the test's own.
struct SmallCache {
    std::vector<u8> buffer;
    explicit SmallCache(u32 n) : buffer(n * TB_CACHE_SLOT_BYTES) {
        tb_set_cache_size(buffer.data(), n * TB_CACHE_SLOT_BYTES);
    }
    ~SmallCache() { tb_set_cache_size(nullptr, 0); }
};

TEST(TbCacheSize, EntriesByBufferSize) {
    struct Case {
        u32 bytes;
        int result;
        u32 entries;
    };
    const Case cases[] = {
        {0, 0, 0},
        {31, 0, 0},
        {32, 1, 0},
        {8259, 1, 0},
        {8260, 1, 1},
        {1048576, 1, 126},
        {268435456, 1, 32498},
    };
    for (const Case& c : cases) {
        u8* buffer = static_cast<u8*>(std::malloc(c.bytes + 1));
        EXPECT_EQ(tb_set_cache_size(buffer, c.bytes), c.result) << c.bytes;
        EXPECT_EQ(TbCache.entry_count, c.entries) << c.bytes;
        if (c.entries != 0) {
            // The last data block ends inside the buffer.
            EXPECT_LE(TbCache.entries[c.entries - 1].data + TB_CHUNK_SIZE, buffer + c.bytes);
            EXPECT_EQ(TbCache.free_list, &TbCache.entries[0]);
        }
        tb_set_cache_size(nullptr, 0);
        std::free(buffer);
    }
}

TEST_F(TbCacheTest, PlainAndCompressedChunksReadBack) {
    const u64 n = 20 * TB_CHUNK_SIZE + 100;
    const std::vector<u8> bytes = tbt_hash_bytes(n);
    std::vector<u8> structured(5 * TB_CHUNK_SIZE + 777);
    for (std::size_t i = 0; i < structured.size(); ++i)
        structured[i] = i % 50 < 30 ? 0 : static_cast<u8>(i / 300);
    use_entries("kpk", n, structured.size());
    write("kpk.nbw", bytes);
    write("kpk.nbb.emd", tbt_compress(structured).bytes);
    ASSERT_EQ(tb_init(dir.c_str()), 3);
    SmallCache cache(4);
    u64 x = 12345;
    for (int i = 0; i < 20000; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        u64 index = (x >> 33) % n;
        ASSERT_EQ(read_entry(1, index), static_cast<i8>(bytes[index])) << index;
        index = (x >> 17) % structured.size();
        ASSERT_EQ(tb_read_chunk_byte(1, 1, static_cast<u32>(index / TB_CHUNK_SIZE),
                                     static_cast<i32>(index % TB_CHUNK_SIZE)),
                  static_cast<i8>(structured[index]))
            << index;
    }
    tbt_cache_entries_checked();
    // The short last chunk, read into an entry that held a full one: past
    // the end of the file there is nothing, not the older chunk's bytes.
    SmallCache one(1);
    EXPECT_EQ(read_entry(1, 0), static_cast<i8>(bytes[0]));
    EXPECT_EQ(read_entry(1, n - 1), static_cast<i8>(bytes[n - 1]));
    EXPECT_EQ(read_entry(1, n), TB_SCORE_UNKNOWN);
    EXPECT_EQ(read_entry(1, 21 * TB_CHUNK_SIZE - 1), TB_SCORE_UNKNOWN);
    EXPECT_EQ(tb_read_chunk_byte(1, 1, 5, 776), static_cast<i8>(structured.back()));
    EXPECT_EQ(tb_read_chunk_byte(1, 1, 5, 777), TB_SCORE_UNKNOWN);
    // A chunk beyond a plain file reads as nothing and keeps the file.
    EXPECT_EQ(read_entry(1, 40 * TB_CHUNK_SIZE), TB_SCORE_UNKNOWN);
    EXPECT_EQ(tb_is_registered(1, 0), 1);
    tbt_cache_entries_checked();
}

TEST_F(TbCacheTest, LeastRecentlyUsedGoesFirstAcrossTables) {
    const u64 n = 40 * TB_CHUNK_SIZE;
    use_entries("kpk", n, n);
    use_entries("knk", n, n);
    write("kpk.nbw", std::vector<u8>(n, 1));
    write("knk.nbw", std::vector<u8>(n, 2));
    ASSERT_EQ(tb_init(dir.c_str()), 3);
    const int kpk = 1, knk = 2;
    SmallCache cache(2);
    // Chunks 0 and 32 share bucket 0.
    EXPECT_EQ(tb_read_chunk_byte(kpk, 0, 0, 0), 1);
    EXPECT_EQ(tb_read_chunk_byte(kpk, 0, 32, 0), 1);
    EXPECT_EQ(bucket_chunks(kpk, 0, 0), (std::vector<u32>{32, 0}));
    // A hit moves chunk 0 to the front of its bucket and the head of the list.
    EXPECT_EQ(tb_read_chunk_byte(kpk, 0, 0, 5), 1);
    EXPECT_EQ(bucket_chunks(kpk, 0, 0), (std::vector<u32>{0, 32}));
    EXPECT_EQ(TbCache.lru_head->chunk, 0u);
    // Another table's miss evicts chunk 32 from kpk's bucket.
    EXPECT_EQ(tb_read_chunk_byte(knk, 0, 0, 0), 2);
    EXPECT_EQ(bucket_chunks(kpk, 0, 0), (std::vector<u32>{0}));
    EXPECT_EQ(bucket_chunks(knk, 0, 0), (std::vector<u32>{0}));
    tbt_cache_entries_checked();

    // What is cached is not read again: the file changes under the cache.
    write("kpk.nbw", std::vector<u8>(n, 9));
    EXPECT_EQ(tb_read_chunk_byte(kpk, 0, 0, 7), 1);   // hit
    EXPECT_EQ(tb_read_chunk_byte(kpk, 0, 32, 0), 9);  // miss, evicts knk's chunk
    EXPECT_EQ(tb_read_chunk_byte(kpk, 0, 0, 8), 1);   // still cached
    EXPECT_EQ(tb_read_chunk_byte(knk, 0, 0, 0), 2);   // evicts kpk's chunk 32
    EXPECT_EQ(tb_read_chunk_byte(kpk, 0, 0, 0), 1);
    EXPECT_EQ(tb_read_chunk_byte(kpk, 0, 1, 0), 9);
    tbt_cache_entries_checked();
    // Setting the cache anew empties it and closes the streams.
    EXPECT_NE(TbDescriptors[kpk].file[0][0], nullptr);
    SmallCache fresh(2);
    EXPECT_EQ(TbDescriptors[kpk].file[0][0], nullptr);
    EXPECT_EQ(tb_read_chunk_byte(kpk, 0, 0, 0), 9);
}

// A failed read drops the extent: later probes find the side unregistered.
TEST_F(TbCacheTest, FailedReadsDropTheExtent) {
    // Block 1 begins with a match: nothing to copy from.
    TbtEmdParts bad = tbt_compress_parts(tbt_hash_bytes(2 * TB_CHUNK_SIZE));
    bad.lengths.fill(10);
    bad.distances[0] = 1;
    bad.blocks[1] = tbt_encode_tokens(bad.lengths, {tbt_match(0, 3), {'a'}});
    const TbtEmdFile good = tbt_compress(tbt_hash_bytes(2 * TB_CHUNK_SIZE));
    struct Case {
        const char* name;
        std::vector<u8> bytes;
        void (*after_registration)(const std::string& path);
        u32 chunk;
    };
    const Case cases[] = {
        {"a block that breaks the format", tbt_assemble(bad).bytes, [](const std::string&) {}, 1},
        {"a block past the file's blocks", good.bytes, [](const std::string&) {}, 2},
        {"the file cut short", good.bytes,
         [](const std::string& p) { std::filesystem::resize_file(p, std::filesystem::file_size(p) - 1); }, 1},
        {"the file deleted", good.bytes, [](const std::string& p) { std::filesystem::remove(p); }, 0},
    };
    for (const Case& c : cases) {
        tb_free_all();
        tb_descriptors_init();
        use_entries("kpk", 2 * TB_CHUNK_SIZE, 0);
        write("kpk.nbw.emd", c.bytes);
        ASSERT_EQ(setup_tables(dir), 1) << c.name;
        c.after_registration(at("kpk.nbw.emd"));
        EXPECT_EQ(tb_is_registered(1, 0), 1) << c.name;
        EXPECT_EQ(tb_read_chunk_byte(1, 0, c.chunk, 100), TB_SCORE_UNKNOWN) << c.name;
        EXPECT_EQ(tb_is_registered(1, 0), 0) << c.name;
        EXPECT_EQ(TbDescriptors[1].path[0][0], nullptr) << c.name;
        // The extent stays dropped, its stream open or not.
        EXPECT_EQ(tb_read_chunk_byte(1, 0, c.chunk ^ 1, 100), TB_SCORE_UNKNOWN) << c.name;
        tbt_cache_entries_checked();
    }
}

TEST_F(TbCacheTest, SplitExtentsAndWideEntries) {
    // Three 2^30-entry extents of two-byte entries and a short fourth: the
    // chunk number carries the extent. Extent 2 is missing, so 3 is not
    // looked for.
    const u64 entries = 3 * (u64{1} << 30) + 10;
    const int id = use_entries("krnkbn", entries, 0);
    std::vector<u8> first(TB_CHUNK_SIZE), second(TB_CHUNK_SIZE);
    for (u32 i = 0; i < TB_CHUNK_SIZE; i += 2) {
        first[i] = static_cast<u8>(i);
        first[i + 1] = 1;
        second[i] = static_cast<u8>(i);
        second[i + 1] = 2;
    }
    write("krnkbn.0.nbw", first);
    write("krnkbn.1.nbw", second);
    write("krnkbn.3.nbw", second);
    ASSERT_EQ(setup_tables(dir), 1);
    EXPECT_NE(TbDescriptors[id].path[0][1], nullptr);
    EXPECT_EQ(TbDescriptors[id].path[0][3], nullptr);
    const u64 extent = u64{1} << 30;
    EXPECT_EQ(tb_probe_table(id, 0, 5), 256 + 10);
    EXPECT_EQ(tb_probe_table(id, 0, extent + 5), 512 + 10);
    EXPECT_EQ(tb_probe_table(id, 0, extent + 4095), 512 + 254);
    EXPECT_EQ(tb_probe_table(id, 0, 2 * extent + 5), TB_SCORE_UNKNOWN);
    EXPECT_EQ(tb_probe_table(id, 0, 3 * extent + 5), TB_SCORE_UNKNOWN);
    EXPECT_EQ(tb_probe_table(id, 1, 5), TB_SCORE_UNKNOWN);  // side never registered

    // Wide values are little-endian and signed; 32767 is unknown.
    const int krnknn = use_entries("krnknn", 8, 8);
    write("krnknn.nbw", {0, 0, 0xff, 0x7f, 0x01, 0x80, 0xfe, 0x7f, 0x02, 0x01, 0x00, 0x80});
    ASSERT_EQ(setup_tables(dir), 1);
    const i32 expected[] = {0, TB_SCORE_UNKNOWN, -32767, 32766, 258, -32768};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(tb_probe_table(krnknn, 0, i), expected[i]) << i;
}

// A wide side of more than 4 GB (krnknn has 5446215660 entries with White to
// move) is read at positions beyond 2^32 bytes. The file is sparse.
TEST_F(TbCacheTest, ReadsBeyondFourGigabytes) {
    const int id = use_entries("krnknn", 5446215660ull, 0);
    const u64 at_byte = (u64{1} << 32) + 8;
    int fd = open(at("krnknn.nbw").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    const u8 value[2] = {0x34, 0x12};
    bool sparse = ftruncate(fd, static_cast<off_t>(at_byte + 16)) == 0 &&
                  pwrite(fd, value, 2, static_cast<off_t>(at_byte)) == 2;
    close(fd);
    if (!sparse) GTEST_SKIP() << "no sparse file of 4 GB here";
    ASSERT_EQ(setup_tables(dir), 1);
    EXPECT_EQ(tb_probe_table(id, 0, at_byte / 2), 0x1234);
    EXPECT_EQ(tb_probe_table(id, 0, 8 / 2), 0);
}

std::size_t AllocLimit = 0;
std::size_t AllocFloor = 0;
// malloc for sizes from AllocFloor up to AllocLimit, else failure.
void* limited_alloc(std::size_t bytes) {
    return bytes > AllocLimit || bytes < AllocFloor ? nullptr : std::malloc(bytes);
}

TEST_F(TbCacheTest, FailedAllocationsLeaveNoCache) {
    use_entries("kpk", 100, 100);
    write("kpk.nbw", std::vector<u8>(100, 5));
    std::snprintf(TbPathList, sizeof TbPathList, "%s", dir.c_str());
    // Halved until it fits.
    TbCacheBytes = 8 << 20;
    AllocLimit = 2 << 20;
    AllocFloor = 0;
    EXPECT_EQ(tb_cache_setup_with(1, limited_alloc), 1);
    EXPECT_EQ(TbCacheBytes, 2 << 20);
    EXPECT_EQ(TbCache.entry_count, (2u << 20) / TB_CACHE_SLOT_BYTES);
    EXPECT_EQ(TbMaxMen, 3);
    EXPECT_EQ(tb_probe_table(1, 0, 7), 5 + 32640);

    // Nothing down to 1 MB: no tablebases, no cache.
    TbCacheBytes = 4 << 20;
    AllocLimit = 0;
    EXPECT_EQ(tb_cache_setup_with(0, limited_alloc), 0);
    EXPECT_EQ(TbMaxMen, 0);
    EXPECT_EQ(TbCacheBytes, 512 << 10);
    EXPECT_EQ(TbCache.entry_count, 0u);
    EXPECT_EQ(TbCacheBuffer, nullptr);
    EXPECT_EQ(tb_probe_table(1, 0, 7), TB_SCORE_UNKNOWN);

    // A cache but no bitmap: the men count stays, the probe stays out.
    TbCacheBytes = 1 << 20;
    AllocLimit = 1 << 20;
    AllocFloor = 10000;
    EXPECT_EQ(tb_cache_setup_with(1, limited_alloc), 0);
    EXPECT_EQ(TbMaxMen, 3);
    EXPECT_EQ(TbAvailability, nullptr);
    char fen[] = "4k3/8/8/8/8/4K3/4P3/8 w - - 0 1";
    ASSERT_TRUE(fen_parse(fen));
    i32 score = 99;
    EXPECT_EQ(tb_probe_position(&root_position(), WHITE, &score), 0);
    EXPECT_EQ(score, 99);
    // The next change that gets its memory brings both back.
    EXPECT_EQ(tb_cache_setup(0), 1);
    EXPECT_EQ(TbAvailabilityBytes, 5u);
    EXPECT_EQ(TbCache.entry_count, 126u);
}

}  // namespace
