// Key tables and piece-set derivation against the values the file formats fix.
#include <gtest/gtest.h>

#include <cstring>

#include "board/board.h"

namespace {

// Start-position key straight from the tables: all castling rights, so no
// square keys take part.
void start_position_key(u32& a, u32& b) {
    a = b = 0;
    for (int s = 0; s < 64; ++s)
        if (START_TYPES[s]) {
            const auto& k = ZOBRIST_PIECE_KEYS[piece_key_index(START_COLOURS[s], START_TYPES[s], s)];
            a ^= k[0];
            b ^= k[1];
        }
}

TEST(KeyTables, CheckValues) {
    EXPECT_EQ(ZOBRIST_PIECE_KEYS[piece_key_index(WHITE, PAWN, 0)][0], 0xa756500au);
    EXPECT_EQ(ZOBRIST_PIECE_KEYS[piece_key_index(WHITE, PAWN, 8)][0], 0x287ecb7au);
    EXPECT_EQ(ZOBRIST_PIECE_KEYS[piece_key_index(WHITE, PAWN, 8)][1], 0xb389d4e3u);
    EXPECT_EQ(ZOBRIST_SQUARE_KEYS[0], 0x47f9da0au);
    u32 a, b;
    start_position_key(a, b);
    EXPECT_EQ(a, 0xda579d00u);
    EXPECT_EQ(b, 0xbd170e80u);
    // 1. e4 without an en-passant square.
    const auto& e2 = ZOBRIST_PIECE_KEYS[piece_key_index(WHITE, PAWN, 12)];
    const auto& e4 = ZOBRIST_PIECE_KEYS[piece_key_index(WHITE, PAWN, 28)];
    EXPECT_EQ(a ^ e2[0] ^ e4[0], 0xe7b62620u);
    EXPECT_EQ(b ^ e2[1] ^ e4[1], 0xcabff920u);
}

TEST(KeyTables, StorageInterleavesColours) {
    // Drawn White first, stored at (colour + 2 * type - 2) * 64: a White knight
    // is drawn right after the White pawns but stored after the Black pawns.
    u32 x = 31415925u;
    for (int i = 0; i < 2 * 64; ++i) x = random_step(x);
    EXPECT_EQ(ZOBRIST_PIECE_KEYS[piece_key_index(WHITE, KNIGHT, 0)][0], random_step(x));
    EXPECT_EQ(piece_key_index(WHITE, KNIGHT, 0), 128);
    EXPECT_EQ(piece_key_index(BLACK, PAWN, 0), 64);
}

TEST(KeyTables, CastlingRestoreBringsBackOriginals) {
    ZOBRIST_SQUARE_KEYS[5] = ZOBRIST_SQUARE_KEYS[7];
    CASTLING_ROOK_SQUARES[0] = 5;
    board_restore_castling_tables();
    EXPECT_EQ(ZOBRIST_SQUARE_KEYS[5], ZOBRIST_SQUARE_KEYS_ORIGINAL[5]);
    EXPECT_EQ(CASTLING_ROOK_SQUARES[0], SQ_H1);
}

TEST(BoardTables, Geometry) {
    EXPECT_EQ(DIRECTION_STEP[0][7], NO_SQUARE);   // h1 +1 leaves the board
    EXPECT_EQ(DIRECTION_STEP[4][8], NO_SQUARE);   // a2 +7 wraps
    EXPECT_EQ(DIRECTION_STEP[9][1], NO_SQUARE);   // b1 -10 leaves
    EXPECT_EQ(DIRECTION_STEP[10][9], NO_SQUARE);  // b2 +6 wraps to h2
    EXPECT_EQ(DIRECTION_STEP[13][6], NO_SQUARE);  // g1 +10 wraps
    EXPECT_EQ(SQUARE_DIRECTION[63][0], 5);
    EXPECT_EQ(SQUARE_DIRECTION[56][0], 1);
    EXPECT_EQ(SQUARE_DIRECTION[0][63], 6);
    EXPECT_EQ(SQUARE_DIRECTION[10][0], 13);  // c2 is a knight jump from a1
    EXPECT_EQ(SQUARE_DIRECTION[11][0], NO_DIRECTION);
    EXPECT_EQ(KING_DISTANCE[0][63], 7);
    EXPECT_EQ(SQUARE_COLOUR[0], 1);
    EXPECT_EQ(SQUARE_COLOUR[7], 0);
    for (int d = 0; d < 16; ++d) EXPECT_EQ(OPPOSITE_DIRECTION[OPPOSITE_DIRECTION[d]], d);
}

TEST(BoardTables, RayLists) {
    // A rook on a1: 7 squares right (skip 6..0), then 7 up; nothing left or down.
    const RaySquare* r = ray_list(ROOK, 0);
    int n = 0;
    while (r[n].square != NO_SQUARE) ++n;
    EXPECT_EQ(n, 14);
    EXPECT_EQ(r[0].square, 1);
    EXPECT_EQ(r[0].skip, 6);
    EXPECT_EQ(r[6].square, 7);
    EXPECT_EQ(r[6].skip, 0);
    EXPECT_EQ(r[7].square, 8);
    // A queen on d4 reaches 27 squares; a knight on a1 two.
    const RaySquare* q = ray_list(QUEEN, 27);
    n = 0;
    while (q[n].square != NO_SQUARE) ++n;
    EXPECT_EQ(n, 27);
    // Knight jumps in direction order 8-15: +17 (b3) before +10 (c2).
    const RaySquare* k = ray_list(KNIGHT, 0);
    EXPECT_EQ(k[0].square, 17);
    EXPECT_EQ(k[1].square, 10);
    EXPECT_EQ(k[2].square, NO_SQUARE);
}

// Fills the start position's piece lists by the slot preferences, as set-up does.
void fill_start_lists(Position& pos) {
    std::memset(&pos, 0, sizeof pos);
    std::memset(pos.piece_square, NO_SQUARE, sizeof pos.piece_square);
    for (int s = 0; s < 64; ++s) {
        pos.piece_type[s] = START_TYPES[s];
        pos.piece_colour[s] = START_COLOURS[s];
        if (!START_TYPES[s]) continue;
        int side = START_COLOURS[s], t = START_TYPES[s];
        int slot = -1;
        if (t == PAWN) {
            for (int i = 15; i >= 8 && slot < 0; --i)
                if (!(pos.pieces[side] >> i & 1)) slot = i;
        } else {
            int row = t == BISHOP ? SQUARE_COLOUR[s] : 0;
            u8 bit = SLOT_PREFERENCE[row][t];
            if (t != BISHOP && (pos.pieces[side] & bit)) bit = SLOT_PREFERENCE[1][t];
            if (!(pos.pieces[side] & bit)) slot = set_lowest(bit);
        }
        ASSERT_GE(slot, 0);
        pos.pieces[side] |= 1u << slot;
        pos.piece_square[side][slot] = static_cast<u8>(s);
        pos.slot_bit[s] = 1u << slot;
    }
}

TEST(PieceSets, StartPosition) {
    static Position pos;
    fill_start_lists(pos);
    board_compute_piece_sets(pos);
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(pos.material[side], 5216);
        EXPECT_EQ(pos.material_signature[side], 0x6a80720u);
        EXPECT_EQ(pos.pieces[side], 0xffffu);
        EXPECT_EQ(pos.pawns[side], 0xff00u);
        EXPECT_EQ(pos.knights[side], 0xc0u);
        EXPECT_EQ(pos.bishops[side], 0x30u);
        EXPECT_EQ(pos.rooks[side], 0x0cu);
        EXPECT_EQ(pos.queens[side], 0x02u);
        EXPECT_EQ(pos.sliders[side], 0x3eu);
        EXPECT_EQ(pos.diagonal_sliders[side], 0x32u);
        EXPECT_EQ(pos.orthogonal_sliders[side], 0x0eu);
        EXPECT_EQ(pos.pawns_by_rank[side][side == WHITE ? 1 : 6], 0xff00u);
        EXPECT_EQ(pos.pawn_file(side, -1), 0);
        EXPECT_EQ(pos.pawn_file(side, 8), 0);
        for (int f = 0; f < 8; ++f) EXPECT_EQ(pos.pawn_file(side, f), side == WHITE ? 2 : 64);
    }
    // Slots: a1 rook in 2, h1 rook in 3, c1 (dark) bishop in 5, f1 (light) in 4.
    EXPECT_EQ(pos.piece_square[WHITE][2], SQ_A1);
    EXPECT_EQ(pos.piece_square[WHITE][3], SQ_H1);
    EXPECT_EQ(pos.piece_square[WHITE][5], 2);
    EXPECT_EQ(pos.piece_square[WHITE][4], 5);
    EXPECT_EQ(pos.piece_square[WHITE][6], 1);
    EXPECT_EQ(pos.piece_square[WHITE][15], 8);
    EXPECT_EQ(pos.type_sets(KING)[BLACK], 1u);
    EXPECT_EQ(pos.direction_attackers(2), pos.orthogonal_sliders);
    EXPECT_EQ(pos.direction_attackers(9), pos.knights);
}

}  // namespace
