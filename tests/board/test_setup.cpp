// Set-up from the start position and from FEN text: keys, game values,
// castling and en-passant state, and the rejection of every broken or
// impossible position without harm to the one set up before.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "board/attack.h"
#include "board/game.h"
#include "search/settings.h"
#include "tests/common/board_check.h"
#include "tests/common/epd.h"
#include "uci/options.h"

namespace {

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
// The two start-position keys; the table test derives the same pair by XOR-ing the piece keys of
// the start squares.
constexpr u32 START_KEY_A = 0xda579d00u, START_KEY_B = 0xbd170e80u;

// Square index from a two-character name, rank times 8 plus file: "e3" gives ('3' − '1') × 8 +
// ('e' − 'a') = 16 + 4 = 20. Nothing checks the length or range, so callers pass only real square
// names.
constexpr int sq(const char* name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }

// Each test starts from a fresh standard game; tests read the results of every later set-up
// through pos.
class Setup : public ::testing::Test {
protected:
    void SetUp() override { game_new_startpos(); }
    // Bound once when the fixture is built; the tests expect setup_fen to change this same object,
    // so the reference shows each new position.
    Position& pos = root_position();
};

TEST_F(Setup, StartPosition) {
    EXPECT_EQ(pos.key_a, START_KEY_A);
    EXPECT_EQ(pos.key_b, START_KEY_B);
    EXPECT_EQ(GameFromSetup, 0);
    EXPECT_EQ(GamePlyBase, 0);
    EXPECT_EQ(pos.ply, 1);
    for (int side = 0; side < 2; ++side) {
        // Both sides expect the same material, signature and full slot word 0xffff, meaning all 16
        // slots are in use.
        EXPECT_EQ(pos.material[side], 5216);
        EXPECT_EQ(pos.material_signature[side], 0x6a80720u);
        EXPECT_EQ(pos.pieces[side], 0xffffu);
        EXPECT_EQ(pos.hanging_sum[side], 0);
    }
    // Slots by the preference table: a1 rook 2, h1 rook 3, c1 (dark) bishop 5,
    // f1 (light) bishop 4, b1 knight 6, g1 knight 7, pawns a2..h2 in 15..8.
    EXPECT_EQ(pos.slot_bit[sq("a1")], 1u << 2);
    EXPECT_EQ(pos.slot_bit[sq("h1")], 1u << 3);
    EXPECT_EQ(pos.slot_bit[sq("c1")], 1u << 5);
    EXPECT_EQ(pos.slot_bit[sq("f1")], 1u << 4);
    EXPECT_EQ(pos.slot_bit[sq("b1")], 1u << 6);
    EXPECT_EQ(pos.slot_bit[sq("a2")], 1u << 15);
    EXPECT_EQ(pos.slot_bit[sq("h2")], 1u << 8);
    // A zero moved count on the king and rook squares is what lets castling stay possible.
    EXPECT_EQ(pos.moved_count[sq("e1")], 0);
    EXPECT_EQ(pos.moved_count[sq("h8")], 0);
    EXPECT_FALSE(chess960_castling());
    // The game record starts at index 1, and its first entry carries move number 1.
    EXPECT_EQ(CurrentMoveRecord, &GameRecord[1]);
    EXPECT_EQ(GameRecord[1].move, 1);
    // An empty string from the consistency check means no disagreement was found.
    EXPECT_EQ(board_check_consistency(pos), "");

    // Setting up the same text must give the same keys. Only GameFromSetup changes, while the ply
    // base stays 0 because this is move 1 with White to move.
    ASSERT_EQ(setup_fen(START_FEN), 1);
    EXPECT_EQ(pos.key_a, START_KEY_A);
    EXPECT_EQ(pos.key_b, START_KEY_B);
    EXPECT_EQ(GameFromSetup, 1);
    EXPECT_EQ(GamePlyBase, 0);
}

TEST_F(Setup, MoveNumbersAndSide) {
    struct Case {
        const char* fen;
        i32 ply_base;
        u32 side;
    } cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 12", 23, BLACK},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 12", 22, WHITE},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 256", 0, WHITE},  // one byte, 0 read as 1
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 0", 0, WHITE},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 99999999999999999999999", 508, WHITE},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 99999999999999999999 7", 13, BLACK},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", 0, WHITE},
        {"r3k2r/8/8/8/8/8/8/R3K2R W KQkq - 0 3", 5, BLACK},  // only "w" is White
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - x 5", 0, WHITE},  // clock not a number: stop
    };
    // The ply base is 2 × (move − 1), plus 1 with Black to move: move 12 gives 22 for White and 23
    // for Black. Missing or unreadable fields leave it at 0. The huge move number's 508 equals 2 ×
    // (255 − 1).
    for (const Case& c : cases) {
        ASSERT_EQ(setup_fen(c.fen), 1) << c.fen;
        EXPECT_EQ(GamePlyBase, c.ply_base) << c.fen;
        EXPECT_EQ(pos.side_to_move, c.side) << c.fen;
        EXPECT_EQ(SideToMove, c.side) << c.fen;
        // The engine always takes the side that is not to move.
        EXPECT_EQ(EngineSide, c.side ^ 1) << c.fen;
    }
}

TEST_F(Setup, CommentsAreCutOut) {
    char text[200];
    std::snprintf(text, sizeof text, "{a comment}%s", START_FEN);
    // fen_parse rewrites the buffer in place, removing the braced comment, so it needs a writable
    // copy rather than the literal.
    ASSERT_EQ(fen_parse(text), 1);
    EXPECT_STREQ(text, START_FEN);
    EXPECT_EQ(pos.key_a, START_KEY_A);

    ASSERT_EQ(setup_fen("{one}{two}4k3/8/8/8/8/8/8/4K3 w - - {three} 0 1"), 1);
    EXPECT_EQ(pos.piece_type[sq("e1")], KING);
    // A lone king adds nothing to material, so White's total is 0.
    EXPECT_EQ(pos.material[WHITE], 0);

    // An unclosed comment takes the rest of the text with it.
    ASSERT_EQ(setup_fen("4k3/8/8/8/8/8/8/4K3 w {- - 0 1"), 0);
}

// An en-passant field is kept only when the pawn that just moved stands in front of it, a pawn of
// the side to move stands beside that pawn, and both the square and the one behind it are empty.
// The rank must also suit the side to move, and the field must be exactly letter then digit;
// otherwise the square becomes 0.
TEST_F(Setup, EnPassantSquare) {
    struct Case {
        const char* board;
        const char* field;
        int ep;
        const char* what;
    } cases[] = {
        {"4k3/8/8/8/3pP3/8/8/4K3 b -", "e3", sq("e3"), "d4 takes"},
        {"4k3/8/8/8/4Pp2/8/8/4K3 b -", "e3", sq("e3"), "f4 takes"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w -", "d6", sq("d6"), "White to move"},
        {"4k3/8/8/8/4P3/8/8/4K3 b -", "e3", 0, "no pawn beside"},
        {"4k3/8/8/8/3p4/8/8/4K3 b -", "e3", 0, "no pawn passed"},
        {"4k3/8/8/8/3pp3/8/8/4K3 b -", "e3", 0, "own pawn in front"},
        {"4k3/8/8/8/3pP3/4N3/8/4K3 b -", "e3", 0, "square occupied"},
        {"4k3/8/8/8/3pP3/8/4K3/8 b -", "e3", 0, "square behind occupied"},
        {"4k3/8/8/8/3pP3/8/8/4K3 b -", "e6", 0, "wrong rank for the side"},
        {"4k3/8/8/8/3pP3/8/8/4K3 b -", "e33", 0, "too long"},
        {"4k3/8/8/8/3pP3/8/8/4K3 b -", "i3", 0, "no such file"},
        {"4k3/8/8/8/3pP3/8/8/4K3 b -", "3e", 0, "letter and digit swapped"},
    };
    for (const Case& c : cases) {
        // Clock 0 and move 1 are appended, so only the en-passant field varies between cases.
        std::string fen = std::string(c.board) + " " + c.field + " 0 1";
        ASSERT_EQ(setup_fen(fen.c_str()), 1) << c.what;
        // A value of 0 means "no square", for both the position and the game copy.
        EXPECT_EQ(pos.ep_square, c.ep) << c.what;
        EXPECT_EQ(GameEpSquare, c.ep) << c.what;
        EXPECT_EQ(board_check_consistency(pos), "") << c.what;
        // Setting up the same board without the field must give a key that differs by exactly the
        // square key of the kept square. For "e3" that is ZOBRIST_SQUARE_KEYS[20]. When the field
        // is refused, the two keys are equal.
        u32 with_ep = pos.key_a;
        std::string plain = std::string(c.board) + " - 0 1";
        ASSERT_EQ(setup_fen(plain.c_str()), 1) << plain;
        EXPECT_EQ(with_ep, pos.key_a ^ (c.ep ? ZOBRIST_SQUARE_KEYS[c.ep] : 0)) << c.what;
    }
    // A malformed field stops the reading: the move number stays 1.
    ASSERT_EQ(setup_fen("4k3/8/8/8/3pP3/8/8/4K3 b - i3 0 12"), 1);
    // Reading stops at "i3", so Black at move 1 gives 2 × 0 + 1.
    EXPECT_EQ(GamePlyBase, 1);
    ASSERT_EQ(setup_fen("4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 12"), 1);
    // With a valid field the move number 12 is read: 2 × 11 + 1 = 23.
    EXPECT_EQ(GamePlyBase, 23);
}

// Key A of a FEN once set up.
u32 key_a_of(const char* fen) {
    // A failed set-up here is recorded but does not stop the test; the key returned is then that
    // of whatever position remains.
    EXPECT_EQ(setup_fen(fen), 1) << fen;
    return root_position().key_a;
}

// A castling right whose king or rook is not in place is dropped without refusing the text.
// Comparing key A against a text that omits the right checks this, because key A carries a square
// key for each right that is absent.
TEST_F(Setup, CastlingRightsNeedKingAndRookInPlace) {
    struct Case {
        const char* given;
        const char* same_as;
        const char* what;
    } cases[] = {
        {"r3k2r/8/8/8/8/8/8/R2K3R w KQkq - 0 1", "r3k2r/8/8/8/8/8/8/R2K3R w kq - 0 1",
         "king off the e-file"},
        {"r3k2r/8/8/8/8/8/8/R3K3 w KQkq - 0 1", "r3k2r/8/8/8/8/8/8/R3K3 w Qkq - 0 1",
         "no rook on h1"},
        {"r3k2r/8/8/8/8/8/8/R3K2b w KQkq - 0 1", "r3k2r/8/8/8/8/8/8/R3K2b w Qkq - 0 1",
         "enemy piece on h1"},
        {"r3k2r/8/8/8/8/8/4K3/R6R w KQkq - 0 1", "r3k2r/8/8/8/8/8/4K3/R6R w kq - 0 1",
         "king off the back rank"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
         "rook files in place"},
        {"r3k3/8/8/8/8/8/8/R3K2R w HAha - 0 1", "r3k3/8/8/8/8/8/8/R3K2R w HAa - 0 1",
         "rook file without a rook"},
        {"rk5r/8/8/8/8/8/8/1K5R w Ah - 0 1", "rk5r/8/8/8/8/8/8/1K5R w h - 0 1",
         "rook file on an empty square"},
        {"rk5r/8/8/8/8/8/1K6/7R w Hh - 0 1", "rk5r/8/8/8/8/8/1K6/7R w h - 0 1",
         "king above its rank, file read as queen side"},
    };
    // The consistency check runs on the given text's position before same_as replaces it.
    for (const Case& c : cases) {
        u32 given = key_a_of(c.given);
        EXPECT_EQ(board_check_consistency(pos), "") << c.what;
        EXPECT_EQ(given, key_a_of(c.same_as)) << c.what;
    }
    // A dropped right leaves its rook square marked as moved.
    ASSERT_EQ(setup_fen("r3k2r/8/8/8/8/8/8/R2K3R w KQkq - 0 1"), 1);
    // Only White's rights were dropped; Black kept both, so a8 keeps a zero count.
    EXPECT_EQ(pos.moved_count[sq("a1")], 1);
    EXPECT_EQ(pos.moved_count[sq("h1")], 1);
    EXPECT_EQ(pos.moved_count[sq("a8")], 0);
}

TEST_F(Setup, Chess960RookFiles) {
    // "HAha" on a standard board: the rules switch over, nothing else changes.
    ASSERT_EQ(setup_fen("r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1"), 1);
    EXPECT_TRUE(chess960_castling());
    EXPECT_TRUE(OptionFlags & OPTION_CHESS960_CASTLING);
    EXPECT_EQ(CASTLING_ROOK_SQUARES, CASTLING_ROOK_SQUARES_ORIGINAL);
    for (int s : {sq("a1"), sq("h1"), sq("a8"), sq("h8"), sq("e1"), sq("e8")})
        EXPECT_EQ(pos.moved_count[s], 0);
    EXPECT_EQ(ZOBRIST_SQUARE_KEYS, ZOBRIST_SQUARE_KEYS_ORIGINAL);

    // King g1 between rooks f1 (queen side) and h1: the f-squares carry the
    // a-corner keys.
    ASSERT_EQ(setup_fen("bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9"), 1);
    EXPECT_EQ(CASTLING_ROOK_SQUARES[0], sq("h1"));
    EXPECT_EQ(CASTLING_ROOK_SQUARES[2], sq("f1"));
    EXPECT_EQ(CASTLING_ROOK_SQUARES[3], sq("f8"));
    EXPECT_EQ(ZOBRIST_SQUARE_KEYS[sq("f1")], ZOBRIST_SQUARE_KEYS_ORIGINAL[sq("a1")]);
    EXPECT_EQ(ZOBRIST_SQUARE_KEYS[sq("f8")], ZOBRIST_SQUARE_KEYS_ORIGINAL[sq("a8")]);
    EXPECT_EQ(pos.moved_count[sq("g1")], 0);
    EXPECT_EQ(pos.moved_count[sq("f1")], 0);
    EXPECT_EQ(board_check_consistency(pos), "");

    // The next Chess960 game starts from the standard keys: nothing of f1/f8
    // stays behind when the rooks stand on e1 and g1.
    ASSERT_EQ(setup_fen("b1q1rrkb/pppppppp/3nn3/8/P7/1PPP4/4PPPP/BQNNRKRB w GE - 1 9"), 1);
    EXPECT_EQ(ZOBRIST_SQUARE_KEYS[sq("f1")], ZOBRIST_SQUARE_KEYS_ORIGINAL[sq("f1")]);
    EXPECT_EQ(ZOBRIST_SQUARE_KEYS[sq("f8")], ZOBRIST_SQUARE_KEYS_ORIGINAL[sq("f8")]);
    EXPECT_EQ(ZOBRIST_SQUARE_KEYS[sq("e1")], ZOBRIST_SQUARE_KEYS_ORIGINAL[sq("a1")]);
    EXPECT_EQ(ZOBRIST_SQUARE_KEYS[sq("g1")], ZOBRIST_SQUARE_KEYS_ORIGINAL[sq("h1")]);

    // And a standard game restores everything.
    game_new_startpos();
    EXPECT_FALSE(chess960_castling());
    EXPECT_EQ(ZOBRIST_SQUARE_KEYS, ZOBRIST_SQUARE_KEYS_ORIGINAL);
    EXPECT_EQ(CASTLING_ROOK_SQUARES, CASTLING_ROOK_SQUARES_ORIGINAL);
    EXPECT_EQ(pos.key_a, START_KEY_A);
}

// Pawns take slots from 15 downward, so seven pawns leave slot 8 as the only spare.
TEST_F(Setup, SlotsForExtraPieces) {
    // A second queen takes slot 8 once the pawns (15 down to 9) leave it free.
    ASSERT_EQ(setup_fen("rnbqkbnr/pppppppp/8/8/8/3Q4/PPPPPPP1/RNBQKBNR w KQkq - 0 1"), 1);
    EXPECT_EQ(pos.slot_bit[sq("d3")], 1u << 8);
    EXPECT_EQ(signature_queens(pos.material_signature[WHITE]), 2u);
    // Two bishops on dark squares with seven pawns fit.
    ASSERT_EQ(setup_fen("rnbqkbnr/pppppppp/8/8/8/4B3/PPPPPPP1/RNBQK1NR w KQkq - 0 1"), 1);
    // c1's bishop holds dark slot 5. The second dark bishop does not take light slot 4, left free
    // by the missing f1 bishop; it goes to slot 8. With eight pawns there is no such slot, and the
    // next test expects that position to be refused.
    EXPECT_EQ(pos.slot_bit[sq("e3")], 1u << 8);
    EXPECT_EQ(board_check_consistency(pos), "");
}

// Every rejection leaves the previous position in place. Texts rejected while
// reading leave the Position untouched; positions rejected after reading are
// set up again from the saved board.
TEST_F(Setup, RejectedTextsKeepThePosition) {
    struct Case {
        const char* fen;
        bool read_error;
        const char* what;
    } cases[] = {
        {"rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", true, "digit 9"},
        {"rnbqkbnr/pppppppp/08/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", true, "digit 0"},
        {"rnbqkbnr/pppppppp/5p3/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", true, "digit past the end"},
        {"rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", true, "nine squares"},
        {"rnbqkbnr/pppppppp/8p/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", true, "piece past the end"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w KQkq - 0 1", true, "no such piece"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq", true, "ten fields"},
        {"rnbqkbnr/pppppppp/8/8/8/P7/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, "nine pawns"},
        {"rnbqkbnr/pppppppp/8/8/8/NN6/PPPPPP2/RNBQKBNR w KQkq - 0 1", false, "fourth knight"},
        {"rnbqkbnr/pppppppp/8/8/8/K7/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, "second king"},
        {"rnbqkbnr/pppppppp/8/8/8/QQ6/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, "three queens"},
        {"rnbqkbnP/pppppppp/8/8/8/8/PPPPPPP1/RNBQKBNR w KQkq - 0 1", false, "pawn on rank 8"},
        {"rnbqkbnr/ppppppp1/8/8/8/8/PPPPPPPP/RNBQKBNp w KQkq - 0 1", false, "pawn on rank 1"},
        {"rnbqkbnr/pppppppp/8/8/8/4B3/PPPPPPPP/RNBQK1NR w KQkq - 0 1", false,
         "two dark bishops and eight pawns"},
        {"rnbqkbnr/pppppppp/3b4/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false,
         "two dark bishops for Black"},
    };
    // One snapshot buffer is reused for every case.
    auto before = std::make_unique<Position>();
    for (const Case& c : cases) {
        // Each case begins from a fresh start position, so the snapshot and the expected key are
        // the same every time.
        game_new_startpos();
        std::memcpy(static_cast<void*>(before.get()), &pos, sizeof pos);
        ASSERT_EQ(setup_fen(c.fen), 0) << c.what;
        if (c.read_error) {
            // A reading error must leave every byte of the Position as it was, and GameFromSetup
            // stays 0.
            EXPECT_EQ(std::memcmp(before.get(), &pos, sizeof pos), 0) << c.what;
            EXPECT_EQ(GameFromSetup, 0) << c.what;
        } else {
            // A position refused after reading rebuilds the old board, compared field by field,
            // yet GameFromSetup still ends at 1.
            EXPECT_EQ(board_compare_restored(*before, pos), "") << c.what;
            EXPECT_EQ(GameFromSetup, 1) << c.what;
        }
        EXPECT_EQ(pos.key_a, START_KEY_A) << c.what;
        EXPECT_EQ(board_check_consistency(pos), "") << c.what;
    }
}

TEST_F(Setup, CheckOfTheSideNotToMoveIsRejected) {
    // White's KQ rights are set up first, so their loss can be seen in the key after the refusal.
    ASSERT_EQ(setup_fen("4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1"), 1);
    auto before = std::make_unique<Position>();
    std::memcpy(static_cast<void*>(before.get()), &pos, sizeof pos);
    // The rook on e7 checks Black's king while White is to move, so the position is refused.
    ASSERT_EQ(setup_fen("4k3/4R3/8/8/8/8/8/4K3 w - - 0 1"), 0);
    // The old board again, without the rights: a refused build restores with
    // an empty word.
    EXPECT_EQ(std::memcmp(before->piece_type, pos.piece_type, 64), 0);
    EXPECT_EQ(pos.key_b, before->key_b);
    EXPECT_EQ(pos.key_a, before->key_a ^ ZOBRIST_SQUARE_KEYS_ORIGINAL[sq("a1")] ^
                             ZOBRIST_SQUARE_KEYS_ORIGINAL[sq("h1")]);
    EXPECT_EQ(board_check_consistency(pos), "");
    // Black to move in check is fine.
    ASSERT_EQ(setup_fen("4k3/4R3/8/8/8/8/8/4K3 b - - 0 1"), 1);
    // With Black to move the check is legal and is recorded in the first game record's check word.
    EXPECT_EQ(GameRecord[1].check_word, UNDO_FLAG_CHECK);
}

TEST_F(Setup, MissingKingChangesNothing) {
    auto before = std::make_unique<Position>();
    std::memcpy(static_cast<void*>(before.get()), &pos, sizeof pos);
    // Without Black's king, setup_fen still returns 1, but the next checks expect every byte to
    // remain and GameFromSetup to stay 0.
    EXPECT_EQ(setup_fen("rnbq1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), 1);
    EXPECT_EQ(std::memcmp(before.get(), &pos, sizeof pos), 0);
    EXPECT_EQ(GameFromSetup, 0);
}

TEST_F(Setup, PlacementListKeepingTheBoard) {
    // A list without the clearing byte changes single squares of the board.
    ASSERT_EQ(setup_fen("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1"), 1);
    // Square, type and colour triples run up to PLACEMENT_END. Here the e2 pawn changes colour
    // without the rest of the board being cleared.
    const u8 list[] = {0, sq("e2"), PAWN, BLACK, PLACEMENT_END, 1, WHITE};
    ASSERT_EQ(board_setup_from_list(list, 0), 1);
    EXPECT_EQ(pos.piece_colour[sq("e2")], BLACK);
    // The pawn counts in the signatures follow the new colour: Black 1, White 0.
    EXPECT_EQ(signature_pawns(pos.material_signature[BLACK]), 1u);
    EXPECT_EQ(signature_pawns(pos.material_signature[WHITE]), 0u);
    // A bad triple is rejected like an implausible position.
    const u8 bad[] = {0, 64, PAWN, WHITE, PLACEMENT_END, 1, WHITE};
    EXPECT_EQ(board_setup_from_list(bad, 0), 0);
    // After the refusal, e2 keeps the Black pawn from the accepted list.
    EXPECT_EQ(pos.piece_colour[sq("e2")], BLACK);
    EXPECT_EQ(board_check_consistency(pos), "");
}

TEST(SetupFixtures, EveryPerftPositionIsConsistent) {
    for (const char* file : {"perft.epd", "perft960.epd"}) {
        std::vector<EpdLine> lines = read_epd(file);
        // An empty result means the file was missing or held no lines; either way the test stops.
        ASSERT_FALSE(lines.empty()) << file;
        for (const EpdLine& line : lines) {
            ASSERT_EQ(setup_fen(line.fen.c_str()), 1) << line.fen;
            ASSERT_EQ(board_check_consistency(root_position()), "") << line.fen;
        }
    }
    // Returning to a standard game puts back the castling tables the Chess960 positions changed,
    // for the tests that follow.
    game_new_startpos();
}

}  // namespace
