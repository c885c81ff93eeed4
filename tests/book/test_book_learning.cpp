// Book learning: weights and won/lost flags written back into the book file
// from a game's result and the scores after the book, once per game.
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>

#include "board/board.h"
#include "board/game.h"
#include "book/book.h"
#include "book_test_files.h"
#include "search/search.h"
#include "search/settings.h"
#include "uci/options.h"
#include "uci/uci.h"

namespace {

using namespace book_test;

constexpr u16 ENGINE_BOOK = GAME_FLAG_SEARCHED | GAME_FLAG_BOOK;

// Key words of the position before game ply p (even plies: White to move).
u32 key_a_at(int p) { return 0x10000000u * static_cast<u32>(p) + 0x4400u; }
u32 key_b_at(int p) { return static_cast<u32>(p) << 8; }
Move move_at(int p) { return make_move(p, p + 16); }

class BookLearningTest : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        std::memset(GameRecord, 0, sizeof GameRecord);
        search_settings_reset();
        search_settings_set_flags(OPTION_DEFAULTS);  // Tournament, Selectivity 7, Forward Pruning 10
        StrengthNodeRate = 0;
    }
    void TearDown() override {
        std::memset(GameRecord, 0, sizeof GameRecord);
        search_settings_reset();
        OptionFlags = OPTION_DEFAULTS;
        BookStatus = 0;
        TempFolder::TearDown();
    }
    // One ply of the game: key, side and move as the game record keeps them.
    static void ply(int p, u16 flags, i16 score = 0) {
        GameMoveRecord& r = GameRecord[p];
        r.key_a_before = key_a_at(p);
        r.key_b_before = key_b_at(p);
        r.side = static_cast<u8>(p & 1);  // record 2 holds White's first move
        r.move = static_cast<u16>(move_at(p) | (p == 4 ? MOVE_CHECK_BIT : 0));
        r.search_flags = flags;
        r.score = score;
    }
    // A book holding, for each book ply, the move played (learned weight 20),
    // a sibling of the given weight and a record of another check byte.
    void write_book(std::initializer_list<int> plies, int sibling) {
        std::vector<BookRecord> records;
        records.push_back({0x00000100u, book_move(1, 2, 3), book_info(0, 30)});
        for (int p : plies) {
            u32 key = book_key(key_a_at(p), p & 1);
            u32 check = book_check_byte(key_b_at(p));
            records.push_back({key, static_cast<u16>(make_move(40, 41) | 3 << 12), book_info(check ^ 0x80, 31)});
            records.push_back({key, static_cast<u16>(move_at(p) | 3 << 12), book_info(check, 20)});
            records.push_back({key, static_cast<u16>(make_move(50, 42) | 3 << 12), book_info(check, sibling)});
        }
        std::sort(records.begin(), records.end(), [](const BookRecord& a, const BookRecord& b) { return a.key < b.key; });
        write_file(path("book.bin"), book_bytes(records));
        ASSERT_EQ(book_open("book.bin"), 1);
    }
    // The learned word of the record of the move played at ply p, read from disk.
    u16 info_on_disk(int p) {
        auto bytes = read_file(path("book.bin"));
        u32 key = book_key(key_a_at(p), p & 1);
        for (std::size_t at = 4; at + 8 <= bytes.size(); at += 8) {
            BookRecord r = book_decode_record(bytes.data() + at);
            if (r.key == key && (r.move & 0xfff) == move_at(p) && (r.info >> 8) == book_check_byte(key_b_at(p)))
                return r.info;
        }
        ADD_FAILURE() << "no record for ply " << p;
        return 0;
    }
};

TEST_F(BookLearningTest, ResultAndScoresMoveTheWeights) {
    struct Case {
        const char* what;
        int result;
        i16 score;         // of each engine move after the book
        int scored;        // how many of them were searched
        int sibling;       // weight of the other book move of each position
        int weights[3];    // plies 2, 4, 6 afterwards
        u16 flag;
    };
    const Case cases[] = {
        // delta 2 + 5 good scores = 7, then 6, 5 on the way back.
        {"won", GAME_RESULT_WHITE_WON, 200, 5, 15, {25, 26, 27}, BOOK_INFO_WON},
        // delta -4 + 2 fair scores = -2; a sibling as strong shrinks it to -1.
        {"lost", GAME_RESULT_BLACK_WON, 50, 2, 19, {19, 19, 18}, BOOK_INFO_LOST},
        // No result: scores alone; near 0 they change nothing.
        {"undecided, good scores", GAME_RESULT_NONE, 200, 5, 15, {23, 24, 25}, 0},
        {"draw, level scores", GAME_RESULT_DRAW, 10, 5, 15, {20, 20, 20}, 0},
    };
    for (const Case& c : cases) {
        write_book({2, 4, 6}, c.sibling);
        std::memset(GameRecord, 0, sizeof GameRecord);
        for (int p = 2; p <= 17; ++p) {
            bool engine = (p & 1) == WHITE;
            if (engine && p <= 6) ply(p, ENGINE_BOOK | 0x80, 2);
            else if (engine && (p - 6) / 2 <= c.scored) ply(p, GAME_FLAG_SEARCHED, c.score);
            else ply(p, 0);
        }
        GamePly = 17;
        const auto before = read_file(path("book.bin"));
        book_learn_game(WHITE, c.result);
        for (int i = 0; i < 3; ++i) {
            u16 info = info_on_disk(2 + 2 * i);
            EXPECT_EQ(info & BOOK_INFO_WEIGHT, c.weights[i]) << c.what << " ply " << 2 + 2 * i;
            EXPECT_EQ(info & (BOOK_INFO_WON | BOOK_INFO_LOST), c.flag) << c.what << " ply " << 2 + 2 * i;
        }
        if (c.flag == BOOK_INFO_WON) {
            EXPECT_EQ(GameRecord[6].learn_value, (7 + 64) | 2 << 8);
        }
        // The same game ending again learns nothing more.
        const auto after = read_file(path("book.bin"));
        book_learn_game(WHITE, c.result);
        EXPECT_EQ(read_file(path("book.bin")), after) << c.what;
        if (c.weights[2] == 20 && c.flag == 0) {
            EXPECT_EQ(after, before) << c.what;
        }
        for (int p = 2; p <= 17; ++p) EXPECT_FALSE(GameRecord[p].search_flags & GAME_FLAG_BOOK);
    }
}

TEST_F(BookLearningTest, OnlyTournamentPlayAtFullStrengthLearns) {
    struct Case {
        const char* what;
        u32 clear, set;
        i32 forward_pruning;
        i32 node_rate;
    };
    const Case cases[] = {
        {"strength limited", 0, 0, 160, 1000},
        {"Book Style Wide", OPTION_BOOK_STYLE_MASK, BOOK_STYLE_WIDE << OPTION_BOOK_STYLE_SHIFT, 160, 0},
        {"Selectivity 1", OPTION_SELECTIVITY_MASK, 1 << OPTION_SELECTIVITY_SHIFT, 160, 0},
        {"Forward Pruning 7", 0, 0, 7 * 16, 0},
    };
    for (const Case& c : cases) {
        write_book({2}, 15);
        ply(2, ENGINE_BOOK);
        ply(3, 0);
        GamePly = 3;
        search_settings_set_flags((OPTION_DEFAULTS & ~c.clear) | c.set);
        search_settings_set_forward_pruning(c.forward_pruning);
        StrengthNodeRate = c.node_rate;
        const auto before = read_file(path("book.bin"));
        book_learn_game(WHITE, GAME_RESULT_WHITE_WON);
        EXPECT_EQ(read_file(path("book.bin")), before) << c.what;
        // Not learned from, and not to be learned from later either.
        EXPECT_FALSE(GameRecord[2].search_flags & GAME_FLAG_BOOK) << c.what;
    }
    // The same game with learning allowed does change the book.
    search_settings_reset();
    StrengthNodeRate = 0;
    ply(2, ENGINE_BOOK);
    book_learn_game(WHITE, GAME_RESULT_WHITE_WON);
    EXPECT_EQ(info_on_disk(2), book_info(book_check_byte(key_b_at(2)), 22, BOOK_INFO_WON));
}

TEST_F(BookLearningTest, MarksOfAnEarlierGameNeverCountAsTheEngines) {
    // Game 1: the engine plays White from the book and wins.
    write_book({2, 4, 3}, 15);
    for (int p = 2; p <= 9; ++p) ply(p, (p & 1) == WHITE ? (p <= 4 ? ENGINE_BOOK : GAME_FLAG_SEARCHED) : 0, 100);
    GamePly = 9;
    book_learn_game(WHITE, GAME_RESULT_WHITE_WON);
    const u16 white_ply4 = info_on_disk(4);
    EXPECT_EQ(white_ply4 & BOOK_INFO_WEIGHT, 24);

    // Game 2: the engine plays Black. The GUI's White moves are played over
    // the old records, whose search flags stay as they were.
    for (int p = 2; p <= 9; ++p) {
        u16 flags = GameRecord[p].search_flags;
        ply(p, flags);
    }
    ply(3, ENGINE_BOOK, 2);
    for (int p = 5; p <= 9; p += 2) ply(p, GAME_FLAG_SEARCHED, -400);
    GamePly = 9;
    book_learn_game(BLACK, GAME_RESULT_WHITE_WON);
    EXPECT_EQ(info_on_disk(4), white_ply4);
    EXPECT_EQ(info_on_disk(3) & BOOK_INFO_WEIGHT, 12);
    EXPECT_TRUE(info_on_disk(3) & BOOK_INFO_LOST);
}

TEST_F(BookLearningTest, NoBookMoveOfTheEngineChangesNothing) {
    write_book({2, 4}, 15);
    for (int p = 2; p <= 8; ++p) ply(p, GAME_FLAG_SEARCHED, 300);
    GameRecord[4].search_flags = GAME_FLAG_BOOK;  // a book move the engine did not play
    GameRecord[6].learn_value = 99;
    GamePly = 8;
    const auto before = read_file(path("book.bin"));
    book_learn_game(WHITE, GAME_RESULT_WHITE_WON);
    EXPECT_EQ(read_file(path("book.bin")), before);
    EXPECT_EQ(GameRecord[6].learn_value, 0);
}

TEST_F(BookLearningTest, ReadOnlyBookIsNotWritten) {
    write_book({2, 4}, 15);
    book_close();
    ASSERT_EQ(chmod(path("book.bin").c_str(), 0444), 0);
    const auto before = read_file(path("book.bin"));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && setuid(65534) != 0) _exit(2);
        if (book_open("book.bin") != 1 || BookStatus != BOOK_STATUS_READ_ONLY) _exit(3);
        for (int p = 2; p <= 9; ++p) ply(p, p <= 4 && !(p & 1) ? ENGINE_BOOK : GAME_FLAG_SEARCHED, 300);
        GamePly = 9;
        book_learn_game(WHITE, GAME_RESULT_WHITE_WON);
        // The book still answers afterwards.
        u32 index;
        BookRecord* record;
        _exit(book_find(book_key(key_a_at(2), WHITE), key_b_at(2), move_at(2), &index, &record) == 1 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(path("book.bin")), before);
}

}  // namespace
