// Reading PGN games: awkward games against what must be taken from them, the
// messages for bad moves, and the weights and records made from the tally.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/board.h"
#include "bookmaker/bookmaker.h"
#include "tests/bookmaker/bookmaker_test.h"

namespace {

using bookmaker_test::play_line;

// A move the tally must hold: the position the line (or the FEN and the
// line) reaches, the move, its weight and its games.
struct Taken {
    // Coordinate moves separated by spaces, played from the start position (or from the case's
    // FEN); an empty line stands for that first position itself.
    const char* line;
    const char* move;
    // Summed over the games that played the move: each win gives the mover 2, each draw 1 and each
    // loss 0. For example, c2c4 in one "*" game and one 0-1 game weighs 1 + 0 = 1, with games 2.
    u32 weight;
    // The number of games that played the move from this position. A game counts once even when it
    // plays the same move twice from the same position, as in the Nf3, Ng1, Nf3 case.
    u32 games = 1;
};

struct PgnCase {
    const char* name;
    const char* text;
    std::vector<Taken> taken;  // every move the tally holds
    // Compared one by one with the BookMakeStats filled by the reader.
    u64 games_read, games_skipped, moves_skipped;
    // std::string::find of an empty string succeeds at position 0, so a case without a message
    // checks nothing here; the messages are still required to be empty when nothing was skipped.
    const char* message = "";  // a part of the messages, when there are any
    // When set, each Taken line is replayed from this FEN through bookmaker_setup and play_moves
    // instead of play_line. The lines then spell out promotions, as in "a7a8q".
    const char* fen = nullptr;
    // Passed to the reader as options.max_ply. The last case sets 2, so only e4 and e5 enter the
    // tally.
    int max_ply = BOOKMAKER_DEFAULT_MAX_PLY;
};

// The same FEN appears in the case's [FEN] tag, so the moves can be looked up in the position the
// game started from.
const char* const PROMOTION_FEN = "4k3/P7/8/8/8/8/6p1/4K3 w - - 0 40";

// In the cut-short case, the first game's "1-0" tag still gives g1f3 weight 2 without a closing
// result token. In the last-fullmove case, the FEN's number is 2147483647 and the message must
// show the next number, 2147483648.
const PgnCase CASES[] = {
    {"comments, NAGs and written annotations",
     "[Event \"a\"]\n[Site \"x\"]\n[Result \"1-0\"]\n\n"
     "{A comment with [brackets], (parentheses) and 0-1} 1. e4 $1 {after\n e4} e5!? 2. Nf3 += ; 0-1 here is a comment\n"
     "Nc6 $14 3. Bb5 a6 +- 1-0\n",
     {{"", "e2e4", 2}, {"e2e4", "e7e5", 0}, {"e2e4 e7e5", "g1f3", 2}, {"e2e4 e7e5 g1f3", "b8c6", 0},
      {"e2e4 e7e5 g1f3 b8c6", "f1b5", 2}, {"e2e4 e7e5 g1f3 b8c6 f1b5", "a7a6", 0}},
     1, 0, 0},
    {"nested variations are skipped",
     "[Result \"0-1\"]\n1. e4 (1. d4 d5 (1... Nf6 2. c4) 2. c4) 1... c5 (1... e5 2. Nf3 (2. f4 exf4)) 2. Nf3 0-1\n",
     {{"", "e2e4", 0}, {"e2e4", "c7c5", 2}, {"e2e4 c7c5", "g1f3", 0}},
     1, 0, 0},
    {"castling with zeros and letters, move numbers glued to moves",
     "[Result \"1/2-1/2\"]\n1.d4 d5 2.Nc3 Nc6 3.Bf4 Bf5 4.Qd2 Qd7 5.0-0-0 O-O-O 6.e3 1/2-1/2\n",
     {{"", "d2d4", 1}, {"d2d4", "d7d5", 1}, {"d2d4 d7d5", "b1c3", 1}, {"d2d4 d7d5 b1c3", "b8c6", 1},
      {"d2d4 d7d5 b1c3 b8c6", "c1f4", 1}, {"d2d4 d7d5 b1c3 b8c6 c1f4", "c8f5", 1},
      {"d2d4 d7d5 b1c3 b8c6 c1f4 c8f5", "d1d2", 1}, {"d2d4 d7d5 b1c3 b8c6 c1f4 c8f5 d1d2", "d8d7", 1},
      {"d2d4 d7d5 b1c3 b8c6 c1f4 c8f5 d1d2 d8d7", "e1c1", 1},
      {"d2d4 d7d5 b1c3 b8c6 c1f4 c8f5 d1d2 d8d7 e1c1", "e8c8", 1},
      {"d2d4 d7d5 b1c3 b8c6 c1f4 c8f5 d1d2 d8d7 e1c1 e8c8", "e2e3", 1}},
     1, 0, 0},
    {"check and mate signs, black's move numbers",
     "[Result \"1-0\"]\n1. e4 1... e5 2. Bc4 2... Nc6 3. Qh5 Nf6?? 4. Qxf7# 1-0\n",
     {{"", "e2e4", 2}, {"e2e4", "e7e5", 0}, {"e2e4 e7e5", "f1c4", 2}, {"e2e4 e7e5 f1c4", "b8c6", 0},
      {"e2e4 e7e5 f1c4 b8c6", "d1h5", 2}, {"e2e4 e7e5 f1c4 b8c6 d1h5", "g8f6", 0},
      {"e2e4 e7e5 f1c4 b8c6 d1h5 g8f6", "h5f7", 2}},
     1, 0, 0},
    {"a FEN tag, promotions with and without '='",
     "[Result \"1-0\"]\n[SetUp \"1\"]\n[FEN \"4k3/P7/8/8/8/8/6p1/4K3 w - - 0 40\"]\n"
     "40. a8=Q+ Kd7 41. Kf2 g1Q+ 42. Kxg1 1-0\n",
     {{"", "a7a8", 2}, {"a7a8q", "e8d7", 0}, {"a7a8q e8d7", "e1f2", 2}, {"a7a8q e8d7 e1f2", "g2g1", 0},
      {"a7a8q e8d7 e1f2 g2g1q", "f2g1", 2}},
     1, 0, 0, "", PROMOTION_FEN},
    {"a game cut short before the next one's tags",
     "[Event \"cut\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3\n\n[Event \"next\"]\n[Result \"0-1\"]\n\n1. d4 d5 0-1\n",
     {{"", "e2e4", 2}, {"e2e4", "e7e5", 0}, {"e2e4 e7e5", "g1f3", 2}, {"", "d2d4", 0}, {"d2d4", "d7d5", 2}},
     2, 0, 0},
    {"an illegal move ends what a game gives; a bad first move gives nothing",
     "[Result \"1-0\"]\n1. e4 e5 2. Ke3 Nc6 3. Nf3 1-0\n\n[Result \"1-0\"]\n1. Nf9 e5 1-0\n",
     {{"", "e2e4", 2}, {"e2e4", "e7e5", 0}},
     1, 1, 2, "pgn: game 1: illegal move \"Ke3\" at move 2."},
    {"unreadable text names its game and move",
     "[Result \"0-1\"]\n1. d4 d5\n\n[Result \"0-1\"]\n1. d4 Nf6 2. c4 e6 3. Nc3 Bb4 4. Nf9 0-0 0-1\n",
     {{"", "d2d4", 0, 2}, {"d2d4", "d7d5", 2}, {"d2d4", "g8f6", 2}, {"d2d4 g8f6", "c2c4", 0},
      {"d2d4 g8f6 c2c4", "e7e6", 2}, {"d2d4 g8f6 c2c4 e7e6", "b1c3", 0}, {"d2d4 g8f6 c2c4 e7e6 b1c3", "f8b4", 2}},
     2, 0, 1, "pgn: game 2: unreadable move \"Nf9\" at move 4."},
    {"the largest fullmove number a FEN may give counts on in messages",
     "[FEN \"4k3/8/8/8/8/8/8/4K3 b - - 0 2147483647\"]\n2147483647... Kd7 2147483648. Ke2 Kd9 *\n",
     {{"", "e8d7", 1}, {"e8d7", "e1e2", 1}},
     1, 0, 1, "unreadable move \"Kd9\" at move 2147483648...", "4k3/8/8/8/8/8/8/4K3 b - - 0 2147483647"},
    {"a null move ends what a game gives",
     "[Result \"1-0\"]\n1. e4 -- 2. d4 e5 1-0\n",
     {{"", "e2e4", 2}},
     1, 0, 1, "unreadable move \"--\" at move 1..."},
    {"no result at all counts as a draw",
     "1. e4 e5\n",
     {{"", "e2e4", 1}, {"e2e4", "e7e5", 1}},
     1, 0, 0},
    {"\"*\" counts as a draw; a result token stands in for a missing tag",
     "[Result \"*\"]\n1. c4 *\n\n1. c4 c5 0-1\n",
     {{"", "c2c4", 1, 2}, {"c2c4", "c7c5", 2}},
     2, 0, 0},
    {"a byte-order mark, an escaped line, CR LF line ends",
     "\xef\xbb\xbf[Event \"x\"]\r\n%1. d4 on an escaped line\r\n1. Nf3 *\r\n",
     {{"", "g1f3", 1}},
     1, 0, 0},
    {"a variant or a FEN the engine cannot use skips the game",
     "[Variant \"Chess960\"]\n[FEN \"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9\"]\n1. g3 *\n\n"
     "[FEN \"8/8/8 w - - 0 1\"]\n1. e4 *\n\n[Variant \"standard\"]\n1. e4 *\n",
     {{"", "e2e4", 1}},
     1, 2, 0, "pgn: game 2: FEN not usable"},
    {"a game counts once for a move it plays twice",
     "[Result \"1-0\"]\n1. Nf3 Nf6 2. Ng1 Ng8 3. Nf3 1-0\n",
     {{"", "g1f3", 2}, {"g1f3", "g8f6", 0}, {"g1f3 g8f6", "f3g1", 2}, {"g1f3 g8f6 f3g1", "f6g8", 0}},
     1, 0, 0},
    {"moves past the ply limit are not taken",
     "[Result \"1-0\"]\n1. e4 e5 2. Nf3 Nc6 1-0\n",
     {{"", "e2e4", 2}, {"e2e4", "e7e5", 0}},
     1, 0, 0, "", nullptr, 2},
};

// Fixture shared by both PGN tests.
class PgnTest : public ::testing::Test {
protected:
    // Runs once before the suite, before any call to setup, play or read below.
    static void SetUpTestSuite() { bookmaker_init(); }
};

TEST_F(PgnTest, AwkwardGames) {
    for (const PgnCase& c : CASES) {
        SCOPED_TRACE(c.name);
        // Copied because fmemopen takes a writable buffer, while c.text points to a constant.
        std::string text = c.text;
        FILE* in = fmemopen(text.data(), text.size(), "r");
        ASSERT_NE(in, nullptr);
        char* said = nullptr;
        std::size_t said_size = 0;
        BookMakeOptions options;
        // open_memstream makes said and said_size valid only once the stream is flushed or closed.
        // For this reason, the fclose below comes before said is read.
        options.messages = open_memstream(&said, &said_size);
        options.max_ply = c.max_ply;
        MoveTally tally;
        BookMakeStats stats;
        // "pgn" is the name the reader puts at the start of its messages, as the expected "pgn:
        // game 1: ..." texts show.
        bookmaker_read_pgn_stream(in, "pgn", options, tally, stats);
        std::fclose(in);
        std::fclose(options.messages);
        const std::string messages = said;
        std::free(said);

        EXPECT_EQ(stats.games_read, c.games_read);
        EXPECT_EQ(stats.games_skipped, c.games_skipped);
        EXPECT_EQ(stats.moves_skipped, c.moves_skipped);
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
        // A case that skips nothing must print nothing at all, not just contain its empty expected
        // part.
        if (c.moves_skipped + c.games_skipped == 0) {
            EXPECT_EQ(messages, "");
        }
        // Comparing sizes catches any tallied move the case does not list; the loop below checks
        // only the listed ones.
        EXPECT_EQ(tally.size(), c.taken.size());
        for (const Taken& t : c.taken) {
            if (c.fen != nullptr) {
                ASSERT_TRUE(bookmaker_setup(c.fen));
                ASSERT_TRUE(bookmaker_test::play_moves(t.line)) << t.line;
            } else {
                ASSERT_TRUE(play_line(t.line)) << t.line;
            }
            const Move m = bookmaker_read_move(t.move);
            ASSERT_NE(m, 0) << t.move;
            // The tally is keyed by the engine's position key after the replay, together with the
            // move's squares. The replay must therefore leave the board exactly where the line
            // ends.
            const TallyEntry* e = tally.find(bookmaker_position_key(), move_squares(m));
            ASSERT_NE(e, nullptr) << "after \"" << t.line << "\": " << t.move;
            EXPECT_EQ(e->weight, t.weight) << "after \"" << t.line << "\": " << t.move;
            EXPECT_EQ(e->games, t.games) << "after \"" << t.line << "\": " << t.move;
        }
    }
}

// A failed read reports the failing path in its error, even when a good file comes first.
TEST_F(PgnTest, FilesWithoutGamesAreRefused) {
    bookmaker_test::TempDir dir;
    // The tags file has a result but no move, so like the empty file it holds no game.
    const std::string empty = dir.path("empty.pgn"), tags = dir.path("tags.pgn"), good = dir.path("good.pgn");
    for (const auto& [path, text] : {std::pair{empty, ""}, std::pair{tags, "[Event \"x\"]\n[Result \"*\"]\n*\n"},
                                     std::pair{good, "1. e4 *\n"}}) {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    }
    // missing.pgn is never written, so it covers a file that cannot be opened.
    for (const std::string& bad : {empty, tags, dir.path("missing.pgn")}) {
        MoveTally tally;
        BookMakeStats stats;
        std::string error;
        BookMakeOptions options;
        options.max_ply = 24;
        EXPECT_FALSE(bookmaker_read_pgn({good, bad}, options, tally, stats, &error)) << bad;
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
}

// The static value: the first move 7, one step down for each halving, at
// least 1; weight 0 is 0 (but the first PGN move keeps its 7).
TEST(BookWeights, ValueByHalvings) {
    // w is the move's weight and first is the weight of the heaviest move in its position. For
    // example, 7 of 100 lies above 100/16 and at most 100/8, so it is three halvings down from 7,
    // which gives 4.
    struct Case {
        u64 w, first;
        BookSource source;
        int v;
    } cases[] = {
        {100, 100, BookSource::Polyglot, 7}, {51, 100, BookSource::Polyglot, 7},
        {50, 100, BookSource::Polyglot, 6},  {26, 100, BookSource::Polyglot, 6},
        {25, 100, BookSource::Polyglot, 5},  {7, 100, BookSource::Polyglot, 4},
        {2, 100, BookSource::Polyglot, 2},   {1, 100, BookSource::Polyglot, 1},
        {1, 65535, BookSource::Polyglot, 1},
        {0, 100, BookSource::Polyglot, 0},   {0, 0, BookSource::Polyglot, 0},
        {0, 0, BookSource::Pgn, 7},          {0, 4, BookSource::Pgn, 0},
        {3, 4, BookSource::Pgn, 7},          {2, 4, BookSource::Pgn, 6},
        {1u << 31, 0xffffffffu, BookSource::Pgn, 7},
    };
    // 1u << 31 is just above half of 0xffffffff, so it still gets 7, as 51 of 100 does.
    for (const Case& c : cases)
        EXPECT_EQ(bookmaker_weight_value(c.w, c.first, c.source), c.v) << c.w << " of " << c.first;
    // More weight never gets a lower value.
    for (u64 first : {1u, 2u, 3u, 100u, 65535u})
        for (u64 w = 1; w <= first; ++w)
            EXPECT_LE(bookmaker_weight_value(w - 1, first, BookSource::Polyglot),
                      bookmaker_weight_value(w, first, BookSource::Polyglot));
}

// Records of a tally: sorted by key, at most 20 a position (the heaviest),
// PGN moves of fewer than min_games games left out, the learned weight
// 4v (31 at most), check byte from key word B.
TEST(BookRecords, SortedCappedAndWeighed) {
    MoveTally tally;
    // The record key is taken from the first word, with bit 0 set for White (0x80000001 below).
    // Bits 8 to 15 of the second word become the check byte, 0xab here.
    const u64 crowded = tally_position_key(0x80000000u, 0x1234ab00u, WHITE);
    const u64 other = tally_position_key(0x10000000u, 0x0000cd00u, BLACK);
    // Move i+1 is added 3+i times, so move 25 has the most and moves 1 to 5 are the lightest.
    // These five are the ones cut by the limit of 20, which gives moves_cut 5.
    for (u32 i = 0; i < 25; ++i)
        for (u32 g = 0; g < 3 + i; ++g) tally.add(crowded, static_cast<u16>(i + 1), 2, true);
    // Move 7 is seen in two games and move 8 in one. With min_games 2, only move 8 is left out.
    tally.add(other, 7, 1, true);
    tally.add(other, 7, 1, true);
    tally.add(other, 8, 1, true);
    BookMakeStats stats;
    // The expected 21 records are move 7 of the other position plus the 20 kept moves of the
    // crowded one.
    const std::vector<BookRecord> records = bookmaker_build_records(tally, BookSource::Pgn, 2, stats);
    ASSERT_EQ(records.size(), 21u);
    EXPECT_EQ(stats.moves_cut, 5u);
    EXPECT_EQ(stats.moves_below_min_games, 1u);
    EXPECT_EQ(stats.positions, 2u);
    // Records are sorted by key, so the Black position, with its smaller key, comes first.
    EXPECT_EQ(records[0].key, 0x10000000u);  // Black to move: bit 0 clear
    // The low 12 bits hold the move and the bits from 12 up hold v. Move 7 is alone in its
    // position, so it gets v 7.
    EXPECT_EQ(records[0].move, 7 | 7 << 12);
    // 28 is 4 × 7, which is below the cap of 31.
    EXPECT_EQ(records[0].info, 0xcd << 8 | 28);
    for (std::size_t i = 1; i < records.size(); ++i) {
        EXPECT_EQ(records[i].key, 0x80000001u);
        EXPECT_EQ(records[i].info >> 8, 0xabu);
        // The heaviest first: moves 25 down to 6.
        EXPECT_EQ(records[i].move & 0xfff, 26 - i);
        const int v = records[i].move >> 12;
        // With v at most 7, 4v is at most 28, so the cap of 31 is never reached here.
        EXPECT_EQ(records[i].info & 31, std::min(4 * v, 31));
        if (i > 1) {
            EXPECT_LE(v, records[i - 1].move >> 12);
        }
    }
}

}  // namespace
