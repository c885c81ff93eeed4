// King safety, pins and skewers, and the hanging-loss test on small
// positions, with the values worked out by hand from the rules.
#include <gtest/gtest.h>

#include "board/board.h"
#include "eval/eval.h"
#include "eval/terms.h"
#include "tests/common/board_check.h"

namespace {

int sq(const char* name) { return make_square(name[0] - 'a', name[1] - '1'); }

Position& set_up(const char* fen) {
    EXPECT_EQ(setup_fen(fen), 1) << fen;
    eval_prepare_root();
    return root_position();
}

TEST(KingSafety, EndgameKingAveragesItsSquareAndBestSafeNeighbour) {
    // Phase 1, no pawns: king values (middlegame + 16 x endgame) >> 4, so
    // e1/d1/e8/d8 9, f1/f8 5, d2/e2/d7/e7 16, f2/f7 13. The rook on a2 takes
    // the second rank from White's king: (9 + 9) / 2 - (9 + 16) / 2 = -3.
    Position& pos = set_up("4k3/8/8/8/8/8/r7/4K3 w - - 0 1");
    ASSERT_EQ(pos.phase, 1);
    EXPECT_EQ(eval_king_safety(&pos), -3);
}

TEST(KingSafety, ShelteredKingsWithMinorsOnlyAndWithARook) {
    // Kings on g1 and g8; White keeps f2-g2-h2, Black's pawns stand on the
    // queen side; the other pieces are shut in far away. Only unguarded zone
    // squares cost their shield value, doubled where only the enemy has a
    // bishop of the square's colour and given back where only the own side
    // has: White's g1 nets 0; Black's g8 0, f6 20, g6 0, h6 20.
    // Minor pieces only (phase 3): no open-file term for either king.
    //   White 0, Black ((-40 x 3) >> 4) x 5 >> 2 = -10.
    Position& pos = set_up("b1n3k1/1n6/ppp5/n7/8/N7/1N3PPP/B1N3K1 w - - 0 1");
    ASSERT_EQ(pos.phase, 3);
    i32 white_table = root_table(KING, WHITE, sq("g1")), black_table = root_table(KING, BLACK, sq("g8"));
    EXPECT_EQ(eval_king_safety(&pos), white_table - (-10 + black_table));

    // A black rook instead of the c8 knight (phase 4): White's open files cost
    // 21 + 18 + 11 and its sideways-only escapes 2 x 13:
    //   White ((-26 - 50) x 4 >> 4) x 5 >> 2 = -24, Black -13.
    Position& rook = set_up("b1r3k1/1n6/ppp5/n7/8/N7/1N3PPP/B1N3K1 w - - 0 1");
    ASSERT_EQ(rook.phase, 4);
    white_table = root_table(KING, WHITE, sq("g1"));
    black_table = root_table(KING, BLACK, sq("g8"));
    EXPECT_EQ(eval_king_safety(&rook), (-24 + white_table) - (-13 + black_table));
}

TEST(KingSafety, MateThreatFlagsTheRecordAndTakesTheLargestThreatSlot) {
    // The queen on c4, backed by the bishop on a6, checks on f1 with h1
    // covered: a mate threat against White, who moved last.
    Position& pos = set_up("6k1/5ppp/b7/8/2q5/8/N4PPP/NN4K1 b - - 0 1");
    ASSERT_GE(pos.phase, 2);
    UndoRecord& top = *pos.undo_top();
    top.flags = 0;
    top.threat_move = 0;
    pos.threat_slots[WHITE][0] = 300;
    pos.threat_slots[WHITE][1] = 0;
    eval_king_safety(&pos);
    EXPECT_TRUE(top.flags & 0x01) << "mate threat against White";
    EXPECT_TRUE(top.flags & 0x04) << "strong attack on White";
    EXPECT_FALSE(top.flags & 0x02);
    EXPECT_TRUE(top.flags & 0x40);
    EXPECT_EQ(top.threat_move, sq("c4") * 64 + sq("f1"));
    EXPECT_EQ(pos.threat_slots[WHITE][0], 1248);
    EXPECT_EQ(pos.threat_slots[WHITE][1], 300);
    pos.own_side = static_cast<u8>(pos.side_to_move);
}

TEST(KingSafety, TableIndexesAreClampedToTheTables) {
    // Many promoted pieces on one square can carry a weight sum past the
    // attack-class table, and a crowded zone past the penalty table.
    EXPECT_EQ(king_attack_penalty(-1), 0);
    EXPECT_EQ(king_attack_penalty(27), 640);
    EXPECT_EQ(king_attack_penalty(1000), 640);
    EXPECT_EQ(exchange_class(-16), ATTACK_CLASS[0]);
    EXPECT_EQ(exchange_class(ATTACK_CLASS_SIZE + 2048), ATTACK_CLASS[ATTACK_CLASS_SIZE - 1]);
    EXPECT_EQ(exchange_won_back(5000, 0), 8 * EXCHANGE_TABLE[127 * 128]);
}

TEST(XrayThreat, PinsAndSkewersAgainstOnePiece) {
    struct Case {
        const char* fen;
        const char* square;
        int burden;
        int gain, extra;
    };
    const Case cases[] = {
        // Bishop b5 through the knight on d3 at the rook on f1, which only the
        // king guards: 640 - 8 x 52 = 224; extra -((224 + 416) >> 7) - 3, and
        // 3 more as the knight does not attack the unhanging bishop.
        {"7k/8/8/1b6/8/3N4/8/4KR2 w - - 0 1", "d3", 0, 224, -11},
        // A queen behind: 832, -(1248 >> 7) - 3 - 3; the queen guards the
        // knight, which then hangs 416: -(256 >> 7) - (416 >> 6) more.
        {"7k/8/8/1b6/8/3N4/8/4KQ2 w - - 0 1", "d3", 256, 832, -23},
        // No enemy slider on the square: nothing, and the burden is replaced.
        {"7k/8/8/1b6/8/3N4/8/4KR2 w - - 0 1", "f1", 99, 0, 0},
    };
    for (const Case& c : cases) {
        Position& pos = set_up(c.fen);
        int inout = c.burden;
        EXPECT_EQ(eval_xray_threat(&pos, WHITE, sq(c.square), &inout), c.gain) << c.fen;
        EXPECT_EQ(inout, c.extra) << c.fen;
    }
}

TEST(HangingLoss, ExceedsByPiecesEscapesAndPins) {
    struct Case {
        const char* fen;
        int margin;
        int expected;
    };
    const Case cases[] = {
        // A lone hanging queen with free squares to go to.
        {"4k3/8/8/5n2/3Q4/8/8/4K3 w - - 0 1", 0, 0},
        // The same queen pinned to its king by a rook: the skewer gains 1248.
        {"k2r4/8/8/8/3Q4/8/8/3K4 w - - 0 1", 0, 1},
        {"k2r4/8/8/8/3Q4/8/8/3K4 w - - 0 1", 1248, 0},
        // Two knights attacked by pawns, 416 each.
        {"4k3/8/8/1p4p1/N6N/8/8/4K3 w - - 0 1", 0, 1},
        {"4k3/8/8/1p4p1/N6N/8/8/4K3 w - - 0 1", 400, 1},
        {"4k3/8/8/1p4p1/N6N/8/8/4K3 w - - 0 1", 416, 0},
        // A knight in the corner whose two squares are guarded by pawns.
        {"4k2b/8/8/8/2p5/3p4/8/N3K3 w - - 0 1", 300, 1},
        // Nothing hangs.
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", -100, 0},
    };
    for (const Case& c : cases) {
        Position& pos = set_up(c.fen);
        EXPECT_EQ(eval_hanging_loss_exceeds(&pos, WHITE, c.margin), c.expected) << c.fen << " margin " << c.margin;
    }
}

}  // namespace
