// The book move choice: Book Style, static and learned weights, the check
// byte, the ply limit after the last book position and the random draws.
#include "board/board.h"
#include "board/game.h"
#include "book/book.h"
#include "book_test_files.h"
#include "search/settings.h"
#include "uci/options.h"
#include "uci/uci.h"

namespace {

using namespace book_test;

// Moves are built from from and to square indices (a1 = 0): e2 is 12, e4 is 28.
constexpr Move E2E4 = make_move(12, 28);
constexpr Move D2D4 = make_move(11, 27);
constexpr Move G1F3 = make_move(6, 21);
constexpr Move C2C4 = make_move(10, 26);

// Option word with OwnBook and the given Book Style, learning on or off.
u32 options(u32 style, bool learning) {
    // Book Style and learning are cleared from the defaults and OwnBook is set, so only the
    // arguments decide them.
    u32 w = (OPTION_DEFAULTS & ~OPTION_BOOK_STYLE_MASK & ~OPTION_BOOK_LEARNING) | OPTION_OWN_BOOK;
    w |= style << OPTION_BOOK_STYLE_SHIFT;
    return learning ? w | OPTION_BOOK_LEARNING : w;
}

// static_value is written into the move word's top four bits; learned and flags go into the info
// word.
struct Candidate {
    Move move;
    int static_value;  // weight 4 x value without learning
    int learned;       // weight with learning
    u16 flags = 0;
    u32 check = START_CHECK;
};

class BookChoiceTest : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        // The start position: White men on the list's from-squares, the
        // targets empty; the choice makes and unmakes its moves for real.
        engine_new_game();
        ASSERT_EQ(root_position().key_a, START_KEY_A);
        ASSERT_EQ(root_position().key_b, START_KEY_B);
        // LastBookPly −1 keeps the ply limit after an earlier book answer from blocking the first
        // choice.
        LastBookPly = -1;
    }
    void TearDown() override {
        // These globals are shared across tests, so each is reset to its default.
        OptionFlags = OPTION_DEFAULTS;
        BookStatus = 0;
        LastBookPly = -1;
        TempFolder::TearDown();
    }
    // The three key groups are written in ascending order (0x1001, the start key, 0xf0000000), as
    // book_bytes requires.
    void write_book(const std::vector<Candidate>& candidates) {
        // Neighbouring keys around the start position's, so the search has
        // something to step over.
        std::vector<BookRecord> records = {{0x00001001u, book_move(1, 2, 7), book_info(START_CHECK, 31)}};
        for (const Candidate& c : candidates)
            records.push_back({START_BOOK_KEY, static_cast<u16>((c.move & 0xfff) | c.static_value << 12),
                               book_info(c.check, c.learned, c.flags)});
        records.push_back({0xf0000000u, book_move(12, 28, 7), book_info(START_CHECK, 31)});
        write_file(path("book.bin"), book_bytes(records));
        ASSERT_EQ(book_open("book.bin"), 1);
    }
    Move choose(u32 option_word) {
        // The list is refilled on every call because the choice may write a check bit into its
        // entries.
        for (int i = 0; i < 4; ++i) list_[i] = MoveEntry{LIST[i], 0};
        return book_choose_move(WHITE, option_word, list_, list_ + 4);
    }

    // b1c3 (1 → 18) is legal but never in the book, so the list always holds a move the book
    // cannot choose.
    static constexpr Move LIST[4] = {G1F3, D2D4, E2E4, make_move(1, 18)};
    MoveEntry list_[4];
};

TEST_F(BookChoiceTest, WeightThresholdsDecide) {
    struct Case {
        const char* what;
        u32 style;
        bool learning;
        std::vector<Candidate> book;
        Move expected;
    };
    const Case cases[] = {
        {"Wild: weight 0 stays out", BOOK_STYLE_WILD, false, {{D2D4, 0, 31}, {E2E4, 1, 0}}, E2E4},
        {"Wide: weight 4 stays out", BOOK_STYLE_WIDE, false, {{E2E4, 1, 31}, {D2D4, 2, 0}}, D2D4},
        {"Varied: weight 8 stays out", BOOK_STYLE_VARIED, false, {{E2E4, 2, 31}, {G1F3, 3, 0}}, G1F3},
        {"style 6 acts as Varied", 6, false, {{E2E4, 2, 31}, {G1F3, 3, 0}}, G1F3},
        {"Tournament: weight 8 stays out", BOOK_STYLE_TOURNAMENT, false, {{D2D4, 2, 31}, {E2E4, 3, 0}}, E2E4},
        {"learned weights replace static ones", BOOK_STYLE_TOURNAMENT, true, {{D2D4, 7, 11}, {E2E4, 0, 12}}, E2E4},
        {"won beats lost at equal weight", BOOK_STYLE_TOURNAMENT, true,
         {{E2E4, 7, 31, BOOK_INFO_LOST}, {D2D4, 7, 31, BOOK_INFO_WON}}, D2D4},
        {"flags count only with learning", BOOK_STYLE_TOURNAMENT, false,
         {{E2E4, 7, 31, BOOK_INFO_LOST}, {D2D4, 3, 31, BOOK_INFO_WON}}, E2E4},
        {"another check byte is ignored", BOOK_STYLE_TOURNAMENT, false,
         {{E2E4, 7, 31, 0, START_CHECK ^ 1}, {D2D4, 3, 12}}, D2D4},
        {"a move not in the list is ignored", BOOK_STYLE_TOURNAMENT, false, {{C2C4, 7, 31}, {D2D4, 3, 12}}, D2D4},
        {"nothing above the threshold", BOOK_STYLE_TOURNAMENT, false, {{E2E4, 2, 31}, {D2D4, 1, 31}}, 0},
        {"Book Style 0", 0, false, {{E2E4, 7, 31}}, 0},
    };
    for (const Case& c : cases) {
        write_book(c.book);
        // Forty seeds: the expected move must come on every draw, not just once by chance.
        for (u32 seed = 1; seed <= 40; ++seed) {
            util_random_seed(seed * 7919);
            LastBookPly = -1;
            Move m = choose(options(c.style, c.learning));
            // Only the low 12 bits are compared, so a check bit added by the choice does not
            // matter.
            EXPECT_EQ(m & 0xfff, c.expected) << c.what << " seed " << seed;
        }
    }
    // OwnBook off in the option word, or no book open.
    write_book({{E2E4, 7, 31}});
    // With OwnBook cleared in the word, or the book closed, the result is 0 even though the record
    // qualifies.
    EXPECT_EQ(choose(options(BOOK_STYLE_TOURNAMENT, false) & ~OPTION_OWN_BOOK), 0);
    book_close();
    EXPECT_EQ(choose(options(BOOK_STYLE_TOURNAMENT, false)), 0);
}

TEST_F(BookChoiceTest, TournamentGrowsWithTheWeight) {
    // Weights 12, 16, 20: bases 8, 16 and 32 times 1024, each times 1..64.
    write_book({{G1F3, 3, 0}, {D2D4, 4, 0}, {E2E4, 5, 0}});
    int g1f3 = 0, d2d4 = 0, e2e4 = 0;
    util_random_seed(2024);
    for (int i = 0; i < 3000; ++i) {
        LastBookPly = -1;
        Move m = choose(options(BOOK_STYLE_TOURNAMENT, false));
        g1f3 += m == G1F3;
        d2d4 += m == D2D4;
        e2e4 += m == E2E4;
    }
    // Every draw returns one of the three moves, and more weight means more picks.
    EXPECT_EQ(g1f3 + d2d4 + e2e4, 3000);
    EXPECT_GT(g1f3, 0);
    EXPECT_GT(d2d4, g1f3);
    EXPECT_GT(e2e4, d2d4);
}

TEST_F(BookChoiceTest, RandomNumbersOnlyForMovesLetIn) {
    struct Case {
        u32 style;
        int static_value;
        int draws;
    };
    const Case cases[] = {
        {BOOK_STYLE_WILD, 1, 2}, {BOOK_STYLE_WILD, 0, 0},       {BOOK_STYLE_WIDE, 2, 1},
        {BOOK_STYLE_WIDE, 1, 0}, {BOOK_STYLE_TOURNAMENT, 3, 1}, {BOOK_STYLE_TOURNAMENT, 2, 0},
    };
    for (const Case& c : cases) {
        write_book({{E2E4, c.static_value, 0}});
        util_random_seed(99);
        Move m = choose(options(c.style, false));
        u32 after = RandomState;
        util_random_seed(99);
        // The same seed replays exactly c.draws numbers. Matching state proves the choice used
        // that many and no more, and a move left out uses none.
        for (int i = 0; i < c.draws; ++i) util_random_next();
        EXPECT_EQ(after, RandomState) << c.style << " " << c.static_value;
        EXPECT_EQ(m, c.draws ? E2E4 : 0);
    }
}

TEST_F(BookChoiceTest, BookRestsEightPliesAfterItsLastAnswer) {
    write_book({{E2E4, 7, 31}});
    Position& pos = root_position();
    const u32 w = options(BOOK_STYLE_TOURNAMENT, false);

    // Ply 19 is 9 plies after the last book answer at 10: no lookup and no update. Ply 18 (8
    // after) is still allowed and moves LastBookPly to 18.
    LastBookPly = 10;
    pos.ply = 19;
    EXPECT_EQ(choose(w), 0);
    EXPECT_EQ(LastBookPly, 10);
    pos.ply = 18;
    EXPECT_EQ(choose(w), E2E4);
    EXPECT_EQ(LastBookPly, 18);

    // A hit raises LastBookPly even when no move is chosen; a miss does not.
    write_book({{E2E4, 1, 0}});
    LastBookPly = -1;
    pos.ply = 5;
    EXPECT_EQ(choose(w), 0);
    EXPECT_EQ(LastBookPly, 5);
    // Flipping a bit of key A makes the lookup miss, so LastBookPly stays 5.
    pos.key_a ^= 0x100;
    pos.ply = 7;
    EXPECT_EQ(choose(w), 0);
    EXPECT_EQ(LastBookPly, 5);
}

}  // namespace

namespace {

TEST_F(BookChoiceTest, IllegalMoveNeverChosenAndCheckMarked) {
    // The bishop on e2 is pinned by the rook on e8; Rh8 gives check.
    char fen[] = "4r1k1/8/8/8/8/8/4B3/4K2R w - - 0 1";
    ASSERT_EQ(engine_setup_fen(fen), 1);
    const Position& pos = root_position();
    const u32 key = book_key(pos.key_a, WHITE), check = book_check_byte(pos.key_b);
    // Moves: the pinned bishop e2 to b5 (12 → 33), the rook h1 to h8 (7 → 63), and the king e1 to
    // d1 (4 → 3).
    const Move bishop = make_move(12, 33), rook = make_move(7, 63), king = make_move(4, 3);
    // The illegal bishop move has the highest value (7), and the king's value 2 (weight 8) is
    // below the Tournament threshold. Only the rook can be chosen.
    write_file(path("book.bin"),
               book_bytes({{key, static_cast<u16>(rook | 5 << 12), book_info(check, 0)},
                           {key, static_cast<u16>(king | 2 << 12), book_info(check, 0)},
                           {key, static_cast<u16>(bishop | 7 << 12), book_info(check, 0)}}));
    ASSERT_EQ(book_open("book.bin"), 1);
    const u32 key_before = pos.key_a;
    for (u32 seed = 1; seed <= 20; ++seed) {
        util_random_seed(seed);
        LastBookPly = -1;
        MoveEntry list[3] = {{bishop, 0}, {king, 0}, {rook, 0}};
        Move m = book_choose_move(WHITE, options(BOOK_STYLE_TOURNAMENT, false), list, list + 3);
        // The chosen move comes back with the check bit, and that bit is also written into the
        // rook's list entry; the bishop's entry stays as it was.
        EXPECT_EQ(m, rook | MOVE_CHECK_BIT) << seed;
        EXPECT_EQ(list[2].move, rook | MOVE_CHECK_BIT);
        EXPECT_EQ(list[0].move, bishop);
        EXPECT_EQ(pos.key_a, key_before);  // every move was taken back
    }
}

}  // namespace

namespace {

TEST_F(BookChoiceTest, MoveThatRepeatsTheGameIsNotPlayed) {
    // 1. Nf3 Nf6 2. Ng1 Ng8: the start position again. Nf3 now would repeat
    // the position after the first move.
    const Move moves[] = {G1F3, make_move(62, 45), make_move(21, 6), make_move(45, 62)};
    int side = WHITE;
    for (Move m : moves) {
        ASSERT_EQ(game_play_move(side, m), 1);
        side ^= 1;
    }
    ASSERT_EQ(root_position().key_a, START_KEY_A);
    // Nf3 carries the higher value but would repeat the position, so e4 at value 3 (weight 12,
    // above the Tournament threshold) is chosen for every seed.
    write_book({{G1F3, 7, 31}, {E2E4, 3, 12}});
    for (u32 seed = 1; seed <= 20; ++seed) {
        util_random_seed(seed);
        LastBookPly = -1;
        EXPECT_EQ(choose(options(BOOK_STYLE_TOURNAMENT, false)), E2E4) << seed;
    }
}

}  // namespace
