// The book file: record layout, keys, opening, the on-disk search and damaged
// files.
#include <sys/wait.h>

#include "board/board.h"
#include "book/book.h"
#include "book_test_files.h"
#include "uci/options.h"
#include "uci/uci.h"

namespace {

using namespace book_test;

TEST(BookRecordFormat, LittleEndianFieldByField) {
    BookRecord r{0x11223344u, 0x5566u, 0x7788u};
    u8 bytes[BOOK_RECORD_BYTES];
    book_encode_record(r, bytes);
    const u8 expected[BOOK_RECORD_BYTES] = {0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0x88, 0x77};
    for (int i = 0; i < BOOK_RECORD_BYTES; ++i) EXPECT_EQ(bytes[i], expected[i]) << i;
    BookRecord back = book_decode_record(bytes);
    EXPECT_EQ(back.key, r.key);
    EXPECT_EQ(back.move, r.move);
    EXPECT_EQ(back.info, r.info);
}

TEST(BookKey, SideInBitZeroAndCheckByte) {
    EXPECT_EQ(book_key(START_KEY_A, WHITE), START_BOOK_KEY);
    EXPECT_EQ(book_key(START_KEY_A | 1, BLACK), START_KEY_A);
    EXPECT_EQ(book_key(0xe7b62620u, BLACK), 0xe7b62620u);  // after 1. e4
    EXPECT_EQ(book_check_byte(START_KEY_B), START_CHECK);
    // The keys the set-up gives the start position.
    engine_new_game();
    const Position& pos = root_position();
    EXPECT_EQ(book_key(pos.key_a, static_cast<int>(pos.side_to_move)), START_BOOK_KEY);
    EXPECT_EQ(book_check_byte(pos.key_b), START_CHECK);
}

class BookFileTest : public TempFolder {
protected:
    void TearDown() override {
        OptionFlags = OPTION_DEFAULTS;
        BookStatus = 0;
        TempFolder::TearDown();
    }
    // Keys spread over the unsigned range, one with more records than the
    // window's half, so that sorting, window edges and signedness all show.
    std::vector<BookRecord> sample() const {
        std::vector<BookRecord> v;
        const u32 keys[] = {0x00000011u, 0x7fffffffu, 0x80000001u, 0xda579d01u, 0xfffffff1u};
        const int counts[] = {3, 1, 25, 4, 2};
        for (int k = 0; k < 5; ++k)
            for (int i = 0; i < counts[k]; ++i)
                v.push_back({keys[k], book_move(i % 64, (i + 8) % 64, i % 8), book_info(k + 1, 12 + i % 20)});
        return v;
    }
};

TEST_F(BookFileTest, FindsEveryKeyAndMissesTheGaps) {
    auto records = sample();
    write_file(path("book.bin"), book_bytes(records));
    ASSERT_EQ(book_open("book.bin"), 1);
    EXPECT_EQ(BookRecordCount, records.size());
    EXPECT_TRUE(OptionFlags & OPTION_OWN_BOOK);
    EXPECT_STREQ(book_status_text(), "Loaded OK");

    u32 index;
    BookRecord* record;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const BookRecord& want = records[i];
        std::size_t first = i, last = i;
        while (first > 0 && records[first - 1].key == want.key) --first;
        while (last + 1 < records.size() && records[last + 1].key == want.key) ++last;
        // Move 0: the first record of the key within the window.
        ASSERT_EQ(book_find(want.key, 0, 0, &index, &record), 1) << i;
        EXPECT_EQ(record->key, want.key);
        if (last - first + 1 > BOOK_WINDOW_RECORDS / 2) continue;  // may lie partly outside
        EXPECT_EQ(index, first) << i;
        // With a move: exactly this record, by check byte and squares.
        u32 key_b = (want.info >> 8) << 8;
        ASSERT_EQ(book_find(want.key, key_b, want.move & 0xfff, &index, &record), 1) << i;
        EXPECT_EQ(index, i);
        EXPECT_EQ(record->move, want.move);
        // Another check byte does not match.
        EXPECT_EQ(book_find(want.key, key_b ^ 0x100, want.move, &index, &record), 0) << i;
    }
    for (u32 key : {0u, 0x12u, 0x80000000u, 0x80000002u, 0xffffffffu})
        EXPECT_EQ(book_find(key, 0, 0, &index, &record), 0) << key;
}

TEST_F(BookFileTest, KeyOfTwentyRecordsIsSeenWhole) {
    // Twenty records of one key after many lower keys: all twenty are in the
    // window whichever of them the binary search lands on.
    std::vector<BookRecord> records;
    for (u32 k = 0; k < 50; ++k) records.push_back({k, book_move(1, 2, 1), 0});
    for (int i = 0; i < 20; ++i) records.push_back({1000, book_move(i, i + 20, 1), book_info(7, 12)});
    for (u32 k = 2000; k < 2050; ++k) records.push_back({k, book_move(1, 2, 1), 0});
    write_file(path("book.bin"), book_bytes(records));
    ASSERT_EQ(book_open("book.bin"), 1);
    u32 index;
    BookRecord* record;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(book_find(1000, 0x700, book_move(i, i + 20, 0), &index, &record), 1) << i;
        EXPECT_EQ(index, 50u + i);
    }
}

TEST_F(BookFileTest, StatusOfMissingShortAndEmptyBooks) {
    EXPECT_EQ(book_open("no-such-book.bin"), 0);
    EXPECT_EQ(BookStatus, BOOK_STATUS_MISSING);
    EXPECT_STREQ(book_status_text(), "NO BOOK FOUND");
    EXPECT_FALSE(OptionFlags & OPTION_OWN_BOOK);
    EXPECT_EQ(BookFile, nullptr);

    // Too short for a count: not reported as loaded.
    OptionFlags |= OPTION_OWN_BOOK;
    write_file(path("short.bin"), {1, 0});
    EXPECT_EQ(book_select_file("short.bin"), 1);
    EXPECT_STREQ(BookPath, "short.bin");
    EXPECT_STREQ(book_status_text(), "NO BOOK FOUND");
    EXPECT_FALSE(OptionFlags & OPTION_OWN_BOOK);
    EXPECT_EQ(BookRecordCount, 0u);

    // No records: opens (OwnBook on) and never answers.
    write_file(path("empty.bin"), book_bytes({}));
    EXPECT_EQ(book_select_file("empty.bin"), 1);
    EXPECT_STREQ(book_status_text(), "Loaded OK");
    EXPECT_TRUE(OptionFlags & OPTION_OWN_BOOK);
    u32 index;
    BookRecord* record;
    EXPECT_EQ(book_find(0, 0, 0, &index, &record), 0);

    // A path of 128 characters or more is ignored.
    std::string long_name(BOOK_PATH_SIZE, 'x');
    EXPECT_EQ(book_select_file(long_name.c_str()), 0);
    EXPECT_STREQ(BookPath, "empty.bin");
    EXPECT_EQ(book_select_file(long_name.substr(1).c_str()), 1);
    EXPECT_STREQ(book_status_text(), "NO BOOK FOUND");
    book_select_file("V11Book2.vqz");
}

TEST_F(BookFileTest, DamagedFilesNeverReadPastTheRecords) {
    auto records = sample();
    u32 index;
    BookRecord* record;
    struct Case {
        const char* what;
        i64 count;
        std::size_t cut;  // bytes removed from the end
        u32 usable;
    };
    const Case cases[] = {
        {"count too large", 1000, 0, 35},
        {"count all ones", 0xffffffffLL, 0, 35},
        {"half a record cut off", -1, 4, 34},
        {"count smaller than the file", 10, 0, 10},
    };
    for (const Case& c : cases) {
        auto bytes = book_bytes(records, c.count);
        bytes.resize(bytes.size() - c.cut);
        write_file(path("damaged.bin"), bytes);
        ASSERT_EQ(book_open("damaged.bin"), 1) << c.what;
        EXPECT_EQ(BookRecordCount, c.usable) << c.what;
        // Every key of the file and keys beyond it: no read past the end.
        for (const BookRecord& r : records) book_find(r.key, 0, r.move, &index, &record);
        EXPECT_EQ(book_find(0xfffffff1u, 0x500, records.back().move, &index, &record),
                  c.usable == 35 ? 1 : 0)
            << c.what;
        EXPECT_EQ(book_find(0xffffffffu, 0, 0, &index, &record), 0) << c.what;
    }

    // Garbage: any answer is a record of the file, and nothing crashes.
    std::vector<u8> garbage(4 + 8 * 300 + 5);
    u32 x = 12345;
    for (u8& b : garbage) b = static_cast<u8>((x = x * 1103515245u + 12345u) >> 16);
    write_file(path("garbage.bin"), garbage);
    ASSERT_EQ(book_open("garbage.bin"), 1);
    EXPECT_LE(BookRecordCount, 300u);
    for (u32 k = 0; k < 2000; ++k) {
        u32 key = k * 0x9e3779b9u;
        if (book_find(key, key, 0, &index, &record)) {
            EXPECT_EQ(record->key, key);
            EXPECT_LT(index, BookRecordCount);
        }
    }
}

TEST_F(BookFileTest, ReadOnlyBookIsUsedButNotWritable) {
    write_file(path("ro.bin"), book_bytes(sample()));
    ASSERT_EQ(chmod(path("ro.bin").c_str(), 0444), 0);
    // Root may write any file: check as an ordinary user in a child process.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && setuid(65534) != 0) _exit(2);
        int ok = book_open("ro.bin") == 1 && BookStatus == BOOK_STATUS_READ_ONLY &&
                 std::string(book_status_text()) == "READ ONLY BOOK - NO LEARNING" &&
                 (OptionFlags & OPTION_OWN_BOOK) && BookRecordCount == 35;
        u32 index;
        BookRecord* record;
        ok = ok && book_find(0xda579d01u, 0, 0, &index, &record) == 1;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
