// The positional evaluation over many positions (board and maps left as
// found, the same score for a position and its colour-flipped mirror) and
// its threat slots and class corrections on small positions.
#include <gtest/gtest.h>

#include "board/board.h"
#include "eval/eval.h"
#include "search/search.h"
#include "search/settings.h"
#include "tests/common/board_check.h"
#include "tests/common/test_moves.h"
#include "tests/eval/eval_helpers.h"

namespace {

int strong_side(const Position& pos) { return pos.material[WHITE] >= pos.material[BLACK] ? WHITE : BLACK; }

// The positional score of the root position as a search from it would see
// it: root tables prepared, the root side to move.
int positional(Position& pos, int cls = 15) {
    eval_prepare_root();
    // Threat flags belong to the position the record was made for.
    pos.undo_top()->flags &= UNDO_FLAG_CHECK;
    SearchRootSide = static_cast<u8>(pos.side_to_move);
    return eval_positional(&pos, static_cast<int>(pos.side_to_move), strong_side(pos), cls);
}

Position& set_up(const char* fen) {
    EXPECT_EQ(setup_fen(fen), 1) << fen;
    return root_position();
}

// The whole evaluation of a node inside the search (no root tail, no lazy
// exit), after the positional score has set up the root tables.
int evaluate(Position& pos) {
    pos.undo_top()->flags &= UNDO_FLAG_CHECK;
    int side = static_cast<int>(pos.side_to_move);
    return eval_evaluate(&pos, side, 3, 1, -16384, 16384);
}

// Calls check(where) with the root set up at each test position: the
// fixture positions, and every third ply of random games from some of them,
// which leave pieces hanging and kings exposed.
template <typename Check>
void for_each_test_position(Check check) {
    std::vector<std::string> fens = fixture_positions(200);
    ASSERT_GT(fens.size(), 300u);
    for (const std::string& fen : fens) {
        set_up(fen.c_str());
        check(fen);
    }
    u32 x = 12345;
    for (size_t i = 0; i < fens.size(); i += 6) {
        Position& pos = set_up(fens[i].c_str());
        for (int ply = 1; ply <= 30; ++ply) {
            std::vector<Move> moves = test_legal_moves(pos);
            if (moves.empty()) break;
            x = random_step(x);
            board_make_move(pos, moves[(x >> 16) % moves.size()]);
            if (ply % 3 == 0) check(fens[i] + " after " + std::to_string(ply) + " plies");
        }
    }
}

TEST(Positional, LeavesBoardAndMapsAsFound) {
    for_each_test_position([](const std::string& where) {
        Position& pos = root_position();
        BoardSnapshot before(pos);
        positional(pos);
        EXPECT_TRUE(BoardSnapshot(pos) == before) << where;
        evaluate(pos);
        EXPECT_TRUE(BoardSnapshot(pos) == before) << where;
        EXPECT_EQ(board_check_consistency(pos), "") << where;
    });
}

// Kings and pawns with two pawns or more: the pawn-ending evaluator, whose
// race and opposition terms count from White's side whoever is to move.
bool pawn_ending(const Position& pos) {
    u32 white = pos.material_signature[WHITE], black = pos.material_signature[BLACK];
    return signature_pieces(white) == 0 && signature_pieces(black) == 0 &&
           signature_pawns(white) + signature_pawns(black) >= 2;
}

// The position and its mirror score the same, positional and full. The
// intended asymmetries belong to the root side (trapped bishops count
// fully for it, Hyper-Modern Play charges its centre), to the playing style
// (none here) and to pawn endings (left out of the full score): the mirror
// is evaluated as the root of its own search.
TEST(Positional, ColourMirrorScoresTheSame) {
    // Default settings (earlier tests may have left a playing style), and a
    // draw worth the same to both sides, or drawn classes differ.
    OptionFlags = OPTION_DEFAULTS;
    search_settings_set_flags(OPTION_DEFAULTS);
    search_settings_reset();
    DrawScore[WHITE] = DrawScore[BLACK] = 0;
    for_each_test_position([](const std::string& where) {
        Position& pos = root_position();
        const bool full_symmetric = !pawn_ending(pos);
        const int original = positional(pos), full = evaluate(pos);
        const Position saved = pos;
        // The development counts are the game's history, like the moved counts.
        const u8 development[2] = {DevelopmentCount[WHITE], DevelopmentCount[BLACK]};
        mirror_position(pos);
        DevelopmentCount[WHITE] = development[BLACK];
        DevelopmentCount[BLACK] = development[WHITE];
        ASSERT_EQ(board_check_consistency(pos), "") << where;
        EXPECT_EQ(positional(pos), original) << where;
        const int mirrored_full = evaluate(pos);
        if (full_symmetric) {
            EXPECT_EQ(mirrored_full, full) << where;
        }
        pos = saved;
        DevelopmentCount[WHITE] = development[WHITE];
        DevelopmentCount[BLACK] = development[BLACK];
    });
}

TEST(Positional, HangingPieceWithoutEscapeFillsBothThreatSlots) {
    // The knight on a1 hangs to the bishop, and both of its squares are
    // guarded by pawns: its hanging value and its escape value are recorded.
    Position& pos = set_up("4k2b/8/8/8/2p5/3p4/8/N3K3 w - - 0 1");
    positional(pos);
    EXPECT_EQ(pos.threat_slots[WHITE][0], 416);
    EXPECT_EQ(pos.threat_slots[WHITE][1], 416);
    EXPECT_EQ(pos.threat_slots[BLACK][0], 0);
    EXPECT_EQ(pos.threat_slots[BLACK][1], 0);
    // Step out of the pawn's reach and the escape is free: one entry.
    Position& free = set_up("4k2b/8/8/8/8/3p4/8/N3K3 w - - 0 1");
    positional(free);
    EXPECT_EQ(free.threat_slots[WHITE][0], 416);
    EXPECT_EQ(free.threat_slots[WHITE][1], 0);
}

TEST(Positional, ClassCorrections) {
    // Each score is compared with the same position evaluated as a class
    // without corrections (1); White is to move, so the view is White's.
    Position& bishops = set_up("4k3/p7/8/3b4/8/2B1P3/4P3/4K3 w - - 0 1");
    int plain = positional(bishops, 1);
    // Opposite bishops alone, one pawn apart: halved, and half the material
    // lead (128) taken back.
    EXPECT_EQ(positional(bishops, 15), (plain >> 1) - 64);

    Position& rook = set_up("4k2r/8/8/8/8/8/PP6/R3K3 w - - 0 1");
    plain = positional(rook, 1);
    EXPECT_EQ(positional(rook, 4), plain - 64);

    // Queen and rook against a bare king: mop-up 150 - 2 x 7 - 24 (e8).
    Position& mop = set_up("4k3/8/8/8/8/8/8/QR2K3 w - - 0 1");
    plain = positional(mop, 1);
    EXPECT_EQ(positional(mop, 15), plain + 112);
}

}  // namespace
