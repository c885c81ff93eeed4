// The tablebase read from many threads at once: the chunk cache of the
// smallest size over plain and compressed files, every byte checked against
// the files written, the eviction count as the cache's arithmetic gives it,
// streams closed under the readers, the cache resized and the tables
// registered again between rounds, and the probe's hit count.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <thread>

#include "board/board.h"
#include "tests/tablebase/tb_fixture.h"

namespace {

constexpr int THREADS = 8;
constexpr u32 CHUNKS = 130;  // per table: more than the 126 entries of a 1 MB cache
constexpr u64 TABLE_BYTES = u64{CHUNKS} * TB_CHUNK_SIZE;
constexpr int TABLES = 8;  // ids 1-8: no table among them is wide or split

// Byte i of table id's file: the first half of each chunk in runs of 16, which
// the compressor codes with matches, the second half a hash of i.
u8 table_byte(int id, u64 i) {
    const u64 key = u64(id) << 40;
    return i % TB_CHUNK_SIZE < TB_CHUNK_SIZE / 2 ? tbt_hash_byte(key | i >> 4) : tbt_hash_byte(key | i);
}

std::vector<u8> table_bytes(int id) {
    std::vector<u8> v(TABLE_BYTES);
    for (u64 i = 0; i < TABLE_BYTES; ++i) v[i] = table_byte(id, i);
    return v;
}

i32 expected_byte(int id, u64 i) { return static_cast<i8>(table_byte(id, i)); }

i32 read_byte(int id, u64 i) {
    return tb_read_chunk_byte(id, 0, static_cast<u32>(i / TB_CHUNK_SIZE), static_cast<i32>(i % TB_CHUNK_SIZE));
}

// Every entry ever read is in use or was evicted; none went back to the free
// list (no read failed), none is lent.
void expect_evictions_balance() {
    const u32 used = tbt_cache_entries_checked();
    EXPECT_EQ(TbCache.evictions, TbCache.reads - used);
    EXPECT_EQ(used, std::min<u64>(TbCache.reads, TbCache.entry_count));
}

bool every_lock_free() {
    bool free = TbLruLock.is_free() && TbDecoderLock.is_free();
    for (int id = 1; id < TB_TABLE_COUNT; ++id)
        for (int side = 0; side < 2; ++side) {
            TbDescriptor& d = TbDescriptors[id];
            free &= d.file_lock[side].is_free();
            if (d.buckets[side] != nullptr)
                for (TbBucketLock& l : d.buckets[side]->lock) free &= l.is_free();
        }
    return free;
}

// Runs body(t) on n threads released together; returns when all are done.
template <typename F>
void run_threads(int n, F body) {
    std::latch start(n);
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            body(t);
        });
    for (std::thread& th : threads) th.join();
}

class TbThreads : public TbFiles {
protected:
    // The files' bytes, made once for every test.
    static inline std::vector<std::vector<u8>> plain;
    static inline std::vector<std::vector<u8>> compressed;

    static void SetUpTestSuite() {
        plain.assign(TABLES + 1, {});
        compressed.assign(TABLES + 1, {});
        for (int id = 1; id <= TABLES; ++id) {
            plain[id] = table_bytes(id);
            compressed[id] = tbt_compress(plain[id]).bytes;
        }
    }
    void SetUp() override {
        TbFiles::SetUp();
        ASSERT_EQ(THREADS, TB_DECODE_BLOCKS);
        for (int id = 1; id <= TABLES; ++id)
            ASSERT_EQ(TbDescriptors[id].flags & (TB_FLAG_WIDE | TB_FLAG_SPLIT), 0u);
    }
    // Tables 1-8, each compressed or not, in a folder of their own; the
    // folder registered with a cache of the given size.
    void register_tables(const std::string& name, bool (*is_compressed)(int id), i32 cache_bytes) {
        std::filesystem::create_directory(at(name));
        for (int id = 1; id <= TABLES; ++id) {
            use_entries(TB_TABLE_NAMES[id].data(), TABLE_BYTES, 0);
            const std::string file = name + "/" + std::string(TB_TABLE_NAMES[id]) + ".nbw";
            if (is_compressed(id))
                write(file + ".emd", compressed[id]);
            else
                write(file, plain[id]);
        }
        TbCacheBytes = cache_bytes;
        ASSERT_EQ(setup_tables(at(name)), 1);
        for (int id = 1; id <= TABLES; ++id) ASSERT_EQ(tb_is_registered(id, 0), 1);
    }
};

bool all_plain(int) { return false; }
bool all_compressed(int) { return true; }
bool odd_compressed(int id) { return id % 2 == 1; }

// Each thread scans the chunks of a table of its own, over and over. A table
// has more chunks than the cache has entries, so a chunk is always evicted
// before its thread comes back to it, whatever the other threads did
// meanwhile: every read misses, and the counts are exact.
TEST_F(TbThreads, EveryReadOfAScanMissesAndEvictsAsCounted) {
    constexpr u32 PASSES = 3;
    struct Case {
        const char* name;
        bool (*is_compressed)(int id);
    };
    const Case cases[] = {{"plain", all_plain}, {"compressed", all_compressed}, {"mixed", odd_compressed}};
    for (const Case& c : cases)
        for (int run = 0; run < 2; ++run) {
            register_tables(c.name + std::to_string(run), c.is_compressed, TB_CACHE_FLOOR_BYTES);
            ASSERT_EQ(TbCache.entry_count, 126u);
            std::atomic<int> wrong{0};
            run_threads(THREADS, [&](int t) {
                const int id = t + 1;
                for (u32 pass = 0; pass < PASSES; ++pass)
                    for (u32 chunk = 0; chunk < CHUNKS; ++chunk) {
                        const u64 i = u64{chunk} * TB_CHUNK_SIZE + (chunk * 131 + pass * 977 + t * 61) % TB_CHUNK_SIZE;
                        if (read_byte(id, i) != expected_byte(id, i)) ++wrong;
                    }
            });
            EXPECT_EQ(wrong, 0) << c.name;
            EXPECT_EQ(TbCache.reads, u64{THREADS} * PASSES * CHUNKS) << c.name;
            EXPECT_EQ(TbCache.evictions, u64{THREADS} * PASSES * CHUNKS - 126) << c.name;
            EXPECT_EQ(tbt_cache_entries_checked(), 126u) << c.name;
            EXPECT_TRUE(every_lock_free()) << c.name;
        }
}

// Eight threads decoding blocks of one compressed table at once: each finds
// a work area of its own, and reads right.
TEST_F(TbThreads, EightThreadsOnOneCompressedTableAllDecode) {
    register_tables("compressed", all_compressed, TB_CACHE_FLOOR_BYTES);
    std::atomic<int> wrong{0};
    run_threads(THREADS, [&](int t) {
        for (u32 n = 0; n < CHUNKS; ++n) {
            const u32 chunk = (n * 7 + static_cast<u32>(t) * 17) % CHUNKS;
            const u64 i = u64{chunk} * TB_CHUNK_SIZE + (n * 31 + static_cast<u32>(t)) % TB_CHUNK_SIZE;
            if (read_byte(1, i) != expected_byte(1, i)) ++wrong;
        }
    });
    EXPECT_EQ(wrong, 0);
    expect_evictions_balance();
    EXPECT_TRUE(every_lock_free());
}

// Random reads of every table from every thread, so that threads share
// tables, chunks and buckets, while one more thread closes every stream
// again and again.
TEST_F(TbThreads, SharedTablesWhileStreamsAreClosed) {
    register_tables("mixed", odd_compressed, TB_CACHE_FLOOR_BYTES);
    constexpr int READS = 3000;
    std::atomic<int> wrong{0};
    std::atomic<int> readers_left{THREADS};
    std::atomic<int> closes{0};
    run_threads(THREADS + 1, [&](int t) {
        if (t == THREADS) {
            while (readers_left.load() > 0 || closes.load() == 0) {
                tb_close_all_files();
                ++closes;
                std::this_thread::yield();
            }
            return;
        }
        u64 x = 0x9e3779b97f4a7c15ull * static_cast<u64>(t + 1);
        for (int n = 0; n < READS; ++n) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            const int id = static_cast<int>(x >> 61) + 1;
            // Mostly a few chunks near the start, so that hits and misses mix.
            const u64 chunk = (x >> 20) % 8 == 0 ? (x >> 24) % CHUNKS : (x >> 24) % 12;
            const u64 i = chunk * TB_CHUNK_SIZE + (x >> 40) % TB_CHUNK_SIZE;
            if (read_byte(id, i) != expected_byte(id, i)) ++wrong;
        }
        --readers_left;
    });
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(closes, 0);
    EXPECT_GT(TbCache.evictions, 0u);
    expect_evictions_balance();
    for (int id = 1; id <= TABLES; ++id) EXPECT_EQ(tb_is_registered(id, 0), 1);
    EXPECT_TRUE(every_lock_free());
}

// Rounds of reads on all threads; between them, as between searches, the
// cache is resized or the tables registered again. Every lock is free after
// each change and the cache reads right afterwards.
TEST_F(TbThreads, CacheResizedAndTablesRegisteredBetweenRounds) {
    register_tables("mixed", odd_compressed, TB_CACHE_FLOOR_BYTES);
    for (int round = 0; round < 6; ++round) {
        std::atomic<int> wrong{0};
        run_threads(THREADS, [&](int t) {
            u64 x = static_cast<u64>(round * THREADS + t + 1) * 0xbf58476d1ce4e5b9ull;
            for (int n = 0; n < 400; ++n) {
                x = x * 6364136223846793005ull + 1442695040888963407ull;
                const int id = static_cast<int>(x >> 61) + 1;
                const u64 i = (x >> 17) % TABLE_BYTES;
                if (read_byte(id, i) != expected_byte(id, i)) ++wrong;
            }
        });
        EXPECT_EQ(wrong, 0) << round;
        expect_evictions_balance();
        if (round % 2 == 0) {
            TbCacheBytes = round % 4 == 0 ? 2 * TB_CACHE_FLOOR_BYTES : TB_CACHE_FLOOR_BYTES;
            ASSERT_EQ(tb_cache_setup(0), 1);
        } else {
            ASSERT_EQ(tb_cache_setup(1), 1);  // "NalimovPath" set again
        }
        EXPECT_EQ(TbCache.reads, 0u);
        EXPECT_TRUE(every_lock_free()) << round;
    }
}

// More threads than entries, or than decoder work areas: a thread that finds
// none gets no result, and the table stays registered.
TEST_F(TbThreads, NoEntryOrWorkAreaLeftGivesNoResult) {
    struct Case {
        const char* name;
        int threads;
        u32 entries;  // 0: the 1 MB cache of the registration
    };
    const Case cases[] = {{"two entries", THREADS, 2}, {"more threads than work areas", 2 * THREADS, 0}};
    for (const Case& c : cases) {
        register_tables(c.name, all_compressed, TB_CACHE_FLOOR_BYTES);
        std::vector<u8> buffer(c.entries * TB_CACHE_SLOT_BYTES);
        if (c.entries != 0) tb_set_cache_size(buffer.data(), static_cast<u32>(buffer.size()));
        std::atomic<int> wrong{0}, right{0}, none{0};
        run_threads(c.threads, [&](int t) {
            u64 x = static_cast<u64>(t + 7) * 0x94d049bb133111ebull;
            for (int n = 0; n < 600; ++n) {
                x = x * 6364136223846793005ull + 1442695040888963407ull;
                const int id = static_cast<int>(x >> 61) + 1;
                const u64 i = (x >> 17) % TABLE_BYTES;
                const i32 b = read_byte(id, i);
                if (b == TB_SCORE_UNKNOWN)
                    ++none;
                else if (b == expected_byte(id, i))
                    ++right;
                else
                    ++wrong;
            }
        });
        EXPECT_EQ(wrong, 0) << c.name;
        EXPECT_GT(right, 0) << c.name;
        for (int id = 1; id <= TABLES; ++id) EXPECT_EQ(tb_is_registered(id, 0), 1) << c.name;
        EXPECT_EQ(TbCache.evictions, TbCache.reads - tbt_cache_entries_checked()) << c.name;
        EXPECT_TRUE(every_lock_free()) << c.name;
        tb_set_cache_size(nullptr, 0);
    }
}

// Room for only so many more open files while it lives: the free numbers
// below the highest open one are taken by copies of /dev/null, and the limit
// set just above it.
class FileLimit {
public:
    explicit FileLimit(int more) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        null_ = open("/dev/null", O_RDONLY);
        int top = null_;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            top = std::max(top, std::stoi(entry.path().filename().string()));
        for (int fd = 0; fd < top; ++fd)
            if (fcntl(fd, F_GETFD) == -1 && dup2(null_, fd) == fd) fillers_.push_back(fd);
        rlimit tight = saved_;
        tight.rlim_cur = static_cast<rlim_t>(top + 1 + more);
        // The iterator's own descriptor was the highest only while it lived.
        exact_ = fcntl(top, F_GETFD) != -1 && tight.rlim_cur <= saved_.rlim_max &&
                 setrlimit(RLIMIT_NOFILE, &tight) == 0;
    }
    ~FileLimit() {
        setrlimit(RLIMIT_NOFILE, &saved_);
        for (int fd : fillers_) close(fd);
        close(null_);
    }
    bool exact() const { return exact_; }

private:
    rlimit saved_;
    int null_;
    std::vector<int> fillers_;
    bool exact_;
};

// Out of file handles, a reader closes every table's stream and opens its
// own again, and gets its stream so. (One thread: the sanitizers' runtimes
// need descriptors of their own to start threads.)
TEST_F(TbThreads, OutOfFileHandlesEveryStreamIsClosedAndTheOpenRetried) {
    register_tables("mixed", odd_compressed, TB_CACHE_FLOOR_BYTES);
    {
        FileLimit limit(1);
        if (!limit.exact()) GTEST_SKIP() << "cannot hold the open files to one more";
        for (u32 chunk = 0; chunk < 20; ++chunk) {
            const int id = 1 + static_cast<int>(chunk % 2);
            const u64 i = u64{chunk} * TB_CHUNK_SIZE + chunk;
            ASSERT_EQ(read_byte(id, i), expected_byte(id, i)) << chunk;
            EXPECT_NE(TbDescriptors[id].file[0][0], nullptr);
            EXPECT_EQ(TbDescriptors[3 - id].file[0][0], nullptr);
        }
    }
    EXPECT_EQ(tb_is_registered(1, 0) + tb_is_registered(2, 0), 2);
    EXPECT_TRUE(every_lock_free());
}

// The probe from every thread, each with a Position of its own: each gives
// what one thread alone gave, and every result is counted once.
TEST_F(TbThreads, ProbesGiveWhatOneThreadGaveAndCountEveryHit) {
    // King and pawn against king, both sides' files; no stored byte reads as
    // unknown (127), so every probe gives a result.
    const int kpk = 1;
    for (int side = 0; side < 2; ++side) {
        std::vector<u8> bytes(TbDescriptors[kpk].entries[side]);
        for (u64 i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<u8>(tbt_hash_byte(i + side) % 253 - 126);
        if (side == 0)
            write("kpk.nbw", bytes);
        else
            write("kpk.nbb.emd", tbt_compress(bytes).bytes);
    }
    TbCacheBytes = TB_CACHE_FLOOR_BYTES;
    ASSERT_EQ(setup_tables(dir), 1);
    ASSERT_EQ(TbMaxMen, 3);
    std::vector<Position> positions;
    std::vector<i32> scores;
    for (int n = 0; positions.size() < 300; ++n) {
        const int wk = (n * 7) % 64, bk = (n * 29 + 5) % 64, pawn = 8 + (n * 13) % 48;
        if (wk == bk || wk == pawn || bk == pawn) continue;
        char board[64] = {};
        board[wk] = 'K';
        board[bk] = 'k';
        board[pawn] = n % 3 == 0 ? 'p' : 'P';
        std::string fen;
        for (int rank = 7; rank >= 0; --rank) {
            for (int file = 0; file < 8; ++file) fen += board[rank * 8 + file] ? board[rank * 8 + file] : '1';
            if (rank) fen += '/';
        }
        fen += n % 2 ? " b - - 0 1" : " w - - 0 1";
        if (!fen_parse(fen.data())) continue;
        Position& pos = root_position();
        i32 score = 0;
        ASSERT_EQ(tb_probe_position(&pos, static_cast<i32>(pos.side_to_move), &score), 1) << fen;
        positions.push_back(pos);
        scores.push_back(score);
    }
    TbHits = 0;
    constexpr int ROUNDS = 4;
    std::atomic<int> wrong{0};
    run_threads(THREADS, [&](int t) {
        std::vector<Position> mine = positions;
        for (int r = 0; r < ROUNDS; ++r)
            for (std::size_t k = 0; k < mine.size(); ++k) {
                const std::size_t j = (k * 17 + static_cast<std::size_t>(t) * 37 + r) % mine.size();
                Position& pos = mine[j];
                i32 score = 99999;
                if (tb_probe_position(&pos, static_cast<i32>(pos.side_to_move), &score) != 1 || score != scores[j])
                    ++wrong;
            }
    });
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(TbHits, u32{THREADS} * ROUNDS * positions.size());
}

}  // namespace
