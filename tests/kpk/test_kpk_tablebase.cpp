// King and pawn against king: every legal position, with either side to move
// and the pawn of either colour, against the three-men tablebase.
#include <gtb-probe.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "board/board.h"
#include "eval/eval.h"
#include "search/search.h"

namespace {

// Every test of the suite shares one tablebase set-up, made once before the first test and undone
// after the last. The static paths_ list carries it between the two.
class Tablebase : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // tbpaths_add returns the list it extends, so each call's result must replace paths_.
        paths_ = tbpaths_init();
        paths_ = tbpaths_add(paths_, GAVIOTA_TABLES);
        tb_init(0, tb_CP4, paths_);
        tbcache_init(1 << 20, 100);
    }
    // Torn down in reverse order: cache, tables, then the path list.
    static void TearDownTestSuite() {
        tbcache_done();
        tb_done();
        paths_ = tbpaths_done(paths_);
    }
    // 1 win for the pawn's side, 0 draw, -1 no answer.
    static int verdict(int pawn_side, int stm, int king, int defender, int pawn) {
        unsigned wsq[3], bsq[3];
        unsigned char wpc[3], bpc[3];
        // Each colour's arrays list its men and end with tb_NOSQUARE and tb_NOPIECE. The pointers
        // pick which colour gets the king and pawn: for pawn_side BLACK the pawn goes into bsq and
        // the lone white king into wsq.
        unsigned* own = pawn_side == WHITE ? wsq : bsq;
        unsigned* other = pawn_side == WHITE ? bsq : wsq;
        unsigned char* own_pc = pawn_side == WHITE ? wpc : bpc;
        unsigned char* other_pc = pawn_side == WHITE ? bpc : wpc;
        own[0] = static_cast<unsigned>(king), own[1] = static_cast<unsigned>(pawn), own[2] = tb_NOSQUARE;
        own_pc[0] = tb_KING, own_pc[1] = tb_PAWN, own_pc[2] = tb_NOPIECE;
        other[0] = static_cast<unsigned>(defender), other[1] = tb_NOSQUARE;
        other_pc[0] = tb_KING, other_pc[1] = tb_NOPIECE;
        unsigned info = 0;
        // No en passant square and no castling rights; a failed hard probe yields -1.
        if (!tb_probe_WDL_hard(stm == WHITE ? tb_WHITE_TO_MOVE : tb_BLACK_TO_MOVE, tb_NOSQUARE,
                               tb_NOCASTLE, wsq, bsq, wpc, bpc, &info))
            return -1;
        if (info == tb_DRAW) return 0;
        // A win for the lone king is also -1, so the caller's ASSERT_GE stops on it just as on a
        // missing answer.
        unsigned win = pawn_side == WHITE ? tb_WMATE : tb_BMATE;
        return info == win ? 1 : -1;
    }
    static const char** paths_;
};
const char** Tablebase::paths_ = nullptr;

// The few Position fields the race reads, and the pawn side's attacks as a map.
struct KpkBoard {
    Position pos{};
    AttackEntry strong_map[64]{};

    // Slot 0 holds each king and slot 15 the pawn, and pieces and pawns are masks over those
    // slots. Squares next to the pawn side's king get weight bit 1, and squares its pawn attacks
    // get bit 1024. Every other field of pos stays zero.
    KpkBoard(int pawn_side, int king, int defender, int pawn) {
        pos.piece_square[pawn_side][0] = static_cast<u8>(king);
        pos.piece_square[pawn_side ^ 1][0] = static_cast<u8>(defender);
        pos.piece_square[pawn_side][15] = static_cast<u8>(pawn);
        pos.pieces[pawn_side] = 1u | (1u << 15);
        pos.pieces[pawn_side ^ 1] = 1u;
        pos.pawns[pawn_side] = 1u << 15;
        pos.ply = 1;
        pos.last_irreversible_ply = 1;
        for (int s = 0; s < 64; ++s)
            if (KING_DISTANCE[s][king] == 1) strong_map[s].weights |= 1;
        // The two pawn directions start at PAWN_DIRECTION for the colour. A pawn on an edge file
        // has NO_SQUARE in one of them, so that square is skipped.
        for (int d = PAWN_DIRECTION[pawn_side]; d < PAWN_DIRECTION[pawn_side] + 2; ++d) {
            int s = DIRECTION_STEP[d][pawn];
            if (s != NO_SQUARE) strong_map[s].weights |= 1024;
        }
    }
};

bool pawn_attacks(int pawn_side, int pawn, int square) {
    for (int d = PAWN_DIRECTION[pawn_side]; d < PAWN_DIRECTION[pawn_side] + 2; ++d)
        if (DIRECTION_STEP[d][pawn] == square) return true;
    return false;
}

// Walks every pawn square from 8 to 55, every king and defender square and both sides to move,
// comparing the race's verdict with the tablebase's. DrawScore and IterationDepth are zeroed
// before any evaluation.
TEST_F(Tablebase, EveryKingAndPawnPositionMatches) {
    DrawScore[0] = DrawScore[1] = 0;
    IterationDepth = 0;
    long checked[2][2] = {}, wrong[2][2] = {};
    std::string examples;
    for (int pawn_side = 0; pawn_side < 2; ++pawn_side)
        for (int pawn = 8; pawn < 56; ++pawn)
            for (int king = 0; king < 64; ++king)
                for (int defender = 0; defender < 64; ++defender) {
                    if (king == pawn || defender == pawn || king == defender) continue;
                    if (KING_DISTANCE[king][defender] < 2) continue;
                    for (int stm = 0; stm < 2; ++stm) {
                        // The side not to move must not be in check.
                        if (stm == pawn_side && pawn_attacks(pawn_side, pawn, defender)) continue;
                        int expected = verdict(pawn_side, stm, king, defender, pawn);
                        ASSERT_GE(expected, 0) << "no tablebase answer";
                        KpkBoard b(pawn_side, king, defender, pawn);
                        int flags = 0;
                        int score = eval_kp_race(&b.pos, stm, pawn_side, &flags, b.strong_map);
                        // Result kinds are seen from the side to move. With the defender to move,
                        // a tablebase win for the pawn side must come back as RESULT_KIND_LOSS
                        // and, by the check below, as a score under -1000.
                        int kind = result_kind(static_cast<u32>(flags));
                        bool pawn_to_move = stm == pawn_side;
                        int win_kind = pawn_to_move ? RESULT_KIND_WIN : RESULT_KIND_LOSS;
                        // Any other kind, an undecided one included, becomes -1. That never
                        // matches the tablebase's 0 or 1, so it counts as wrong.
                        int got = kind == win_kind ? 1 : kind == RESULT_KIND_DRAW ? 0 : -1;
                        // A decided score has the winner's sign.
                        if (got == 1) {
                            EXPECT_GT(pawn_to_move ? score : -score, 1000);
                        }
                        ++checked[pawn_side][pawn_to_move];
                        if (got != expected) {
                            ++wrong[pawn_side][pawn_to_move];
                            // Examples stop growing once the text reaches 2000 characters; each
                            // line is at most 127.
                            if (examples.size() < 2000) {
                                char line[128];
                                std::snprintf(line, sizeof line,
                                              "pawn side %d, %s to move: K %d D %d P %d tb %d got %d\n",
                                              pawn_side, pawn_to_move ? "pawn side" : "defender",
                                              king, defender, pawn, expected, got);
                                examples += line;
                            }
                        }
                    }
                }
    for (int side = 0; side < 2; ++side)
        for (int mover = 0; mover < 2; ++mover) {
            // Each of the four pawn-side and mover pairs must have more than 80000 positions
            // checked and none wrong.
            EXPECT_GT(checked[side][mover], 80000);
            EXPECT_EQ(wrong[side][mover], 0) << "pawn of side " << side << (mover ? ", its side to move" : ", defender to move");
        }
    EXPECT_TRUE(examples.empty()) << examples;
}

}  // namespace
