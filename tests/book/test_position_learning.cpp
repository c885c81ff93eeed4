// The position-learning file: its layout, the round trip through the
// transposition table across runs and resizes, the merge rules and damaged
// or unwritable files.
#include <sys/stat.h>

#include <memory>

#include "board/board.h"
#include "book/book.h"
#include "book_test_files.h"
#include "search/hash.h"
#include "uci/options.h"
#include "uci/uci.h"

namespace {

using namespace book_test;

struct Learned {
    int side;
    u32 key_a, key_b;
    u32 bound;
    i32 score;
    i32 priority;
    i32 depth;
    Move move;
};

// Two positions of each side, one with a mate score.
const Learned SAMPLE[] = {
    {WHITE, 0xda579d00u, 0xbd170e80u, TT_BOUND_EXACT, 37, 70, 9, make_move(12, 28)},
    {WHITE, 0x12345678u, 0x9abcdef0u, TT_BOUND_LOWER, 8192 - 7, 81, 12, make_move(3, 39)},
    {BLACK, 0xe7b62620u, 0xcabff920u, TT_BOUND_UPPER, -250, 66, 7, make_move(52, 36)},
    {BLACK, 0x0badf00du, 0x00c0ffeeu, TT_BOUND_EXACT, 0, 200, 63, 0},
};

std::vector<u8> le32(u32 v) { return {u8(v), u8(v >> 8), u8(v >> 16), u8(v >> 24)}; }

class PositionLearningTest : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        OptionFlags = OPTION_DEFAULTS;  // Position Learning on
        key_holder_ = std::make_unique<Position>();
        ASSERT_EQ(engine_hash_alloc(64), 64u);
        LearnDirty = 0;
    }
    void TearDown() override {
        engine_free_tables(0);
        LearnCount = 0;
        LearnDirty = 0;
        OptionFlags = OPTION_DEFAULTS;
        TempFolder::TearDown();
    }
    void learn(const Learned& l) {
        key_holder_->key_a = l.key_a;
        key_holder_->key_b = l.key_b;
        hash_store(*key_holder_, l.side, TT_FLAG_LEARNED | l.bound, l.score, l.priority, l.depth, 1, l.move);
        LearnDirty = 1;
    }
    // The entry of a position in the side's table, or null.
    static const TtEntry* find(int side, u32 key_a, u32 key_b) {
        if (TransTable.tables[side] == nullptr) return nullptr;
        for (u32 i = 0; i < TransTable.entry_count; ++i) {
            const TtEntry& e = TransTable.tables[side][i];
            if (e.data_lo != 0 && (e.check_a ^ e.data_hi) == key_a && (e.check_b ^ e.data_lo) == key_b) return &e;
        }
        return nullptr;
    }
    static void expect_in_table(const Learned& l) {
        const TtEntry* e = find(l.side, l.key_a, l.key_b);
        ASSERT_NE(e, nullptr) << std::hex << l.key_a;
        EXPECT_TRUE(e->data_lo & TT_FLAG_LEARNED);
        EXPECT_EQ(e->data_lo & TT_BOUND_MASK, l.bound);
        EXPECT_EQ((e->data_lo >> TT_DEPTH_SHIFT) & TT_DEPTH_MASK, static_cast<u32>(l.depth));
        EXPECT_EQ(static_cast<i32>(e->data_lo >> 16) - TT_SCORE_OFFSET, l.score);
        EXPECT_EQ(e->data_hi & 0xffff, l.move);
        EXPECT_EQ(e->data_hi >> 16, static_cast<u32>(l.priority));
    }
    std::unique_ptr<Position> key_holder_;
};

TEST_F(PositionLearningTest, RecordLayoutInTheProgramsByteOrder) {
    LearnRecord r{0x11223344u, 0x55667788u, 0x99aau, -2, 0xbbccu, 0xddeeu};
    u8 bytes[LEARN_RECORD_BYTES];
    learn_encode_record(r, bytes);
    const u8 little[LEARN_RECORD_BYTES] = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55,
                                           0xaa, 0x99, 0xfe, 0xff, 0xcc, 0xbb, 0xee, 0xdd};
    for (int i = 0; i < LEARN_RECORD_BYTES; ++i) EXPECT_EQ(bytes[i], little[i]) << i;
    LearnRecord back = learn_decode_record(bytes);
    EXPECT_EQ(back.key_a, r.key_a);
    EXPECT_EQ(back.key_b, r.key_b);
    EXPECT_EQ(back.move, r.move);
    EXPECT_EQ(back.score, r.score);
    EXPECT_EQ(back.priority, r.priority);
    EXPECT_EQ(back.flags, r.flags);
}

TEST_F(PositionLearningTest, LearnedPositionsComeBackInTheNextRun) {
    for (const Learned& l : SAMPLE) learn(l);
    // An ordinary entry is not saved.
    key_holder_->key_a = 0x5555u;
    key_holder_->key_b = 0x6666u;
    hash_store(*key_holder_, WHITE, TT_BOUND_EXACT | TtGeneration, 10, 0, 5, 1, 0);

    learn_save_if_dirty();
    EXPECT_EQ(LearnDirty, 0);
    auto bytes = read_file(path(LEARN_FILE_NAME));
    ASSERT_EQ(bytes.size(), 4u + 16u * 4);
    EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.begin() + 4), le32(LEARN_FILE_MAGIC));
    // The first record is the first learned entry met walking the white table.
    bool found = false;
    for (int i = 0; i < 4; ++i) {
        LearnRecord r = learn_decode_record(bytes.data() + 4 + 16 * i);
        if (r.key_a != SAMPLE[2].key_a) continue;
        found = true;
        EXPECT_EQ(r.key_b, SAMPLE[2].key_b);
        EXPECT_EQ(r.move, SAMPLE[2].move);
        EXPECT_EQ(r.score, -250);
        EXPECT_EQ(r.priority, 66);
        EXPECT_EQ(r.flags, 0x8000 | LEARN_FLAG_SIDE | 7 << 8 | TT_BOUND_UPPER);
    }
    EXPECT_TRUE(found);

    // The next run: a new table reads the file.
    engine_free_tables(0);
    ASSERT_EQ(engine_hash_alloc(64), 64u);
    EXPECT_EQ(LearnCount, 4u);
    for (const Learned& l : SAMPLE) expect_in_table(l);
    EXPECT_EQ(find(WHITE, 0x5555u, 0x6666u), nullptr);

    // Without Position Learning the table starts empty.
    OptionFlags &= ~OPTION_POSITION_LEARNING;
    engine_free_tables(0);
    ASSERT_EQ(engine_hash_alloc(64), 64u);
    EXPECT_EQ(find(WHITE, SAMPLE[0].key_a, SAMPLE[0].key_b), nullptr);
}

TEST_F(PositionLearningTest, HashResizeKeepsWhatWasLearned) {
    learn(SAMPLE[0]);
    ASSERT_EQ(engine_resize_hash(128), 128u);
    expect_in_table(SAMPLE[0]);
    EXPECT_EQ(LearnDirty, 0);
    learn(SAMPLE[2]);
    ASSERT_EQ(engine_resize_hash(32), 32u);
    expect_in_table(SAMPLE[0]);
    expect_in_table(SAMPLE[2]);
}

TEST_F(PositionLearningTest, NothingNewWritesNothing) {
    learn_save_if_dirty();  // not dirty
    learn_save_positions(); // dirty or not: no learned entry, no file
    EXPECT_TRUE(read_file(path(LEARN_FILE_NAME)).empty());
    EXPECT_EQ(LearnCount, 0u);
    learn(SAMPLE[0]);
    OptionFlags &= ~OPTION_POSITION_LEARNING;
    learn_save_if_dirty();
    EXPECT_TRUE(read_file(path(LEARN_FILE_NAME)).empty());
}

TEST_F(PositionLearningTest, MergeReplacesSamePositionThenLargestPriority) {
    // A full array: priorities 100..4195, the largest in the middle twice.
    LearnCount = LEARN_MAX_RECORDS;
    for (u32 i = 0; i < LEARN_MAX_RECORDS; ++i)
        LearnArray[i] = LearnRecord{i + 1, ~i, 0, 0, static_cast<u16>(100 + i), 0x8000};
    LearnArray[10].priority = 9000;
    LearnArray[20].priority = 9000;
    LearnArray[30].priority = 0;  // never given up

    auto entry = [](u32 key_a, u32 key_b, u16 priority, i32 score) {
        u32 lo = static_cast<u32>(score + TT_SCORE_OFFSET) << 16 | TT_FLAG_LEARNED | 4 << 8 | TT_BOUND_EXACT;
        u32 hi = static_cast<u32>(priority) << 16 | 0x123;
        return TtEntry{key_b ^ lo, key_a ^ hi, lo, hi};
    };
    // Same key: replaced in place, whatever its priority.
    TtEntry same = entry(5, ~4u, 104, 77);
    learn_merge_entry(BLACK, &same);
    EXPECT_EQ(LearnArray[4].score, 77);
    EXPECT_EQ(LearnArray[4].flags, 0x8000 | LEARN_FLAG_SIDE | 4 << 8 | TT_BOUND_EXACT);
    // Lower priority than all: the first record of the largest priority goes.
    TtEntry low = entry(0xaaaa0000u, 1, 50, -3);
    learn_merge_entry(WHITE, &low);
    EXPECT_EQ(LearnArray[10].key_a, 0xaaaa0000u);
    EXPECT_EQ(LearnArray[20].priority, 9000);
    // Higher than every record: dropped.
    TtEntry high = entry(0xbbbb0000u, 1, 65000, 5);
    learn_merge_entry(WHITE, &high);
    for (u32 i = 0; i < LEARN_MAX_RECORDS; ++i) EXPECT_NE(LearnArray[i].key_a, 0xbbbb0000u);
    EXPECT_EQ(LearnArray[30].priority, 0);
    EXPECT_EQ(LearnCount, static_cast<u32>(LEARN_MAX_RECORDS));
}

TEST_F(PositionLearningTest, DamagedFilesLoadOnlyWholeRecords) {
    auto file_of = [](u32 magic, int records, int extra_bytes) {
        std::vector<u8> bytes = le32(magic);
        for (int i = 0; i < records; ++i) {
            LearnRecord r{0x1000u + i, 0x2000u + i, 0, static_cast<i16>(i), 64, 0x8000 | 3 << 8 | TT_BOUND_EXACT};
            u8 raw[LEARN_RECORD_BYTES];
            learn_encode_record(r, raw);
            bytes.insert(bytes.end(), raw, raw + LEARN_RECORD_BYTES);
        }
        bytes.insert(bytes.end(), extra_bytes, 0xee);
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        u32 loaded;
    };
    const Case cases[] = {
        {"truncated last record", file_of(LEARN_FILE_MAGIC, 3, 7), 3},
        {"wrong magic", file_of(0x12345678u, 3, 0), 0},
        {"magic cut short", {0x54, 0xf3}, 0},
        {"more records than allowed", file_of(LEARN_FILE_MAGIC, LEARN_MAX_RECORDS + 25, 0), LEARN_MAX_RECORDS},
    };
    for (const Case& c : cases) {
        write_file(path(LEARN_FILE_NAME), c.bytes);
        hash_clear(1);
        learn_load_positions();
        EXPECT_EQ(LearnCount, c.loaded) << c.what;
        // (The small table cannot hold 4096 entries: check the small files only.)
        if (c.loaded <= 3) {
            EXPECT_EQ(find(WHITE, 0x1000u, 0x2000u) != nullptr, c.loaded > 0) << c.what;
        }
    }

    // A wrong magic is overwritten by the next save.
    write_file(path(LEARN_FILE_NAME), file_of(0x12345678u, 3, 0));
    hash_clear(1);
    learn(SAMPLE[1]);
    learn_save_positions();
    auto bytes = read_file(path(LEARN_FILE_NAME));
    ASSERT_EQ(bytes.size(), 4u + 16u);
    EXPECT_EQ(learn_decode_record(bytes.data() + 4).key_a, SAMPLE[1].key_a);

    // No table held: loading reads the file and stores nothing.
    engine_free_tables(0);
    learn_load_positions();
    EXPECT_EQ(LearnCount, 1u);
}

TEST_F(PositionLearningTest, FailedWriteKeepsTheOldFile) {
    learn(SAMPLE[0]);
    learn_save_positions();
    const auto old_file = read_file(path(LEARN_FILE_NAME));
    ASSERT_EQ(old_file.size(), 20u);
    // The temporary file cannot be made: the old file stays as it was.
    std::string temporary = path(LEARN_FILE_NAME) + ".tmp";
    ASSERT_EQ(mkdir(temporary.c_str(), 0755), 0);
    learn(SAMPLE[2]);
    learn_save_positions();
    EXPECT_EQ(read_file(path(LEARN_FILE_NAME)), old_file);
    EXPECT_EQ(LearnDirty, 0);
    ASSERT_EQ(rmdir(temporary.c_str()), 0);
    // The next save writes both, and leaves no temporary file behind.
    learn(SAMPLE[2]);
    learn_save_positions();
    EXPECT_EQ(read_file(path(LEARN_FILE_NAME)).size(), 36u);
    struct stat st;
    EXPECT_NE(stat(temporary.c_str(), &st), 0);
}

}  // namespace
