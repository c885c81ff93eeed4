// Constant board geometry, piece and key tables, all computed at compile time.
// Squares are rank * 8 + file (a1 = 0, h8 = 63); 255 means no square.
#pragma once

#include <array>
#include <bit>

#include "board/base.h"

// --- directions ---------------------------------------------------------
// 0 +1, 1 +8, 2 -1, 3 -8, 4 +7, 5 +9, 6 -9, 7 -7, 8-15 knight jumps.
inline constexpr std::array<int, 16> DIRECTION_OFFSET = {1, 8, -1, -8, 7, 9, -9, -7,
                                                         -17, -10, 6, 15, 17, 10, -6, -15};
inline constexpr int NO_DIRECTION = 16;

constexpr std::array<std::array<u8, 64>, 16> make_direction_step() {
    std::array<std::array<u8, 64>, 16> t{};
    for (int d = 0; d < 16; ++d)
        for (int s = 0; s < 64; ++s) {
            int n = s + DIRECTION_OFFSET[d];
            int df = (n & 7) - (s & 7);
            bool off = n < 0 || n > 63 || df > 2 || df < -2;
            t[d][s] = off ? NO_SQUARE : static_cast<u8>(n);
        }
    return t;
}
// Next square from a square in a direction, 255 off the board.
inline constexpr auto DIRECTION_STEP = make_direction_step();

constexpr std::array<std::array<u8, 64>, 64> make_square_direction() {
    std::array<std::array<u8, 64>, 64> t{};
    for (int a = 0; a < 64; ++a)
        for (int b = 0; b < 64; ++b) t[a][b] = NO_DIRECTION;
    for (int b = 0; b < 64; ++b) {
        for (int d = 0; d < 8; ++d)
            for (int s = DIRECTION_STEP[d][b]; s != NO_SQUARE; s = DIRECTION_STEP[d][s])
                t[s][b] = static_cast<u8>(d);
        for (int d = 8; d < 16; ++d)
            if (DIRECTION_STEP[d][b] != NO_SQUARE) t[DIRECTION_STEP[d][b]][b] = static_cast<u8>(d);
        t[b][b] = 5;
    }
    return t;
}
// [a][b]: direction in which stepping from b reaches a; 16 none; 5 for a == b.
inline constexpr auto SQUARE_DIRECTION = make_square_direction();

inline constexpr std::array<u8, 16> OPPOSITE_DIRECTION = {2, 3, 0, 1, 7, 6, 5, 4,
                                                         12, 13, 14, 15, 8, 9, 10, 11};
// 16 rank/file, 8 diagonal, 4 knight.
inline constexpr std::array<u8, 16> DIRECTION_CLASS = {16, 16, 16, 16, 8, 8, 8, 8,
                                                      4, 4, 4, 4, 4, 4, 4, 4};
inline constexpr std::array<u8, 7> TYPE_BIT = {1, 2, 4, 8, 16, 32, 64};
// TYPE_BIT mask of the pieces that move along a direction (16 = no line).
inline constexpr std::array<u8, 17> LINE_MOVERS = {48, 48, 48, 48, 40, 40, 40, 40,
                                                  4, 4, 4, 4, 4, 4, 4, 4, 0};
// DIRECTION_CLASS bits of the lines a piece type slides along.
inline constexpr std::array<u8, 7> SLIDE_MASK = {0, 0, 0, 40, 48, 56, 0};
// Attack-weight bits of the pieces that attack along a direction.
inline constexpr std::array<u16, 16> DIRECTION_ATTACKER_MASK = {
    0x3e, 0x3e, 0x3e, 0x3e, 0xce, 0xce, 0xce, 0xce,
    0x300, 0x300, 0x300, 0x300, 0x300, 0x300, 0x300, 0x300};

constexpr int square_file(int s) { return s & 7; }
constexpr int square_rank(int s) { return s >> 3; }
constexpr int make_square(int file, int rank) { return rank * 8 + file; }

constexpr std::array<std::array<u8, 64>, 64> make_king_distance() {
    std::array<std::array<u8, 64>, 64> t{};
    for (int a = 0; a < 64; ++a)
        for (int b = 0; b < 64; ++b) {
            int df = square_file(a) - square_file(b), dr = square_rank(a) - square_rank(b);
            if (df < 0) df = -df;
            if (dr < 0) dr = -dr;
            t[a][b] = static_cast<u8>(df > dr ? df : dr);
        }
    return t;
}
inline constexpr auto KING_DISTANCE = make_king_distance();

constexpr std::array<u8, 64> make_square_colour() {
    std::array<u8, 64> t{};
    for (int s = 0; s < 64; ++s) t[s] = ((square_file(s) + square_rank(s)) & 1) == 0 ? 1 : 0;
    return t;
}
// 1 on dark squares (a1), 0 on light ones.
inline constexpr auto SQUARE_COLOUR = make_square_colour();

// --- ray lists ----------------------------------------------------------
// One entry of a ray list: a square and how many squares follow it in its ray,
// so that a blocked ray is left by advancing skip + 1.
struct RaySquare {
    u8 square;
    u8 skip;
};
// Longest list: a queen in the centre reaches 27 squares, plus the end mark.
inline constexpr int RAY_LIST_LENGTH = 28;
using RayList = std::array<RaySquare, RAY_LIST_LENGTH>;

constexpr std::array<std::array<RayList, 64>, 5> make_ray_lists() {
    std::array<std::array<RayList, 64>, 5> t{};
    for (int k = 0; k < 5; ++k)  // knight, bishop, rook, queen, king
        for (int s = 0; s < 64; ++s) {
            int first = 0, last = 0;
            bool slides = k >= 1 && k <= 3;
            if (k == 0) { first = 8; last = 15; }
            else if (k == 1) { first = 4; last = 7; }
            else if (k == 2) { first = 0; last = 3; }
            else { first = 0; last = 7; }
            int n = 0;
            for (int d = first; d <= last; ++d) {
                int start = n;
                for (int q = DIRECTION_STEP[d][s]; q != NO_SQUARE; q = DIRECTION_STEP[d][q]) {
                    t[k][s][n++] = RaySquare{static_cast<u8>(q), 0};
                    if (!slides) break;
                }
                for (int i = start; i < n; ++i) t[k][s][i].skip = static_cast<u8>(n - 1 - i);
            }
            t[k][s][n] = RaySquare{NO_SQUARE, 0};
        }
    return t;
}
// For knight, bishop, rook, queen and king (index type - 2): targets on an empty
// board, ray by ray in direction order, near to far, ended by 255.
inline constexpr auto RAY_LISTS = make_ray_lists();

constexpr const RaySquare* ray_list(int type, int square) {
    return RAY_LISTS[type - KNIGHT][square].data();
}

// --- bit tables ---------------------------------------------------------
constexpr std::array<u8, 256> make_highest_bit() {
    std::array<u8, 256> t{};
    for (int i = 1; i < 256; ++i) t[i] = static_cast<u8>(7 - std::countl_zero(static_cast<u8>(i)));
    return t;
}
constexpr std::array<u8, 256> make_lowest_bit() {
    std::array<u8, 256> t{};
    t[0] = 7;
    for (int i = 1; i < 256; ++i) t[i] = static_cast<u8>(std::countr_zero(static_cast<u8>(i)));
    return t;
}
constexpr std::array<u8, 256> make_bit_count() {
    std::array<u8, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<u8>(std::popcount(static_cast<u8>(i)));
    return t;
}
constexpr std::array<u32, 32> make_bit() {
    std::array<u32, 32> t{};
    for (int i = 0; i < 32; ++i) t[i] = 1u << i;
    return t;
}
// Highest set bit of a byte (0 for 0), lowest (7 for 0), bit count, 1 << i.
inline constexpr auto HIGHEST_BIT = make_highest_bit();
inline constexpr auto LOWEST_BIT = make_lowest_bit();
inline constexpr auto BIT_COUNT = make_bit_count();
inline constexpr auto BIT = make_bit();

// Highest and lowest slot of a non-empty PieceSet.
inline int set_highest(PieceSet s) { return 31 - std::countl_zero(s); }
inline int set_lowest(PieceSet s) { return std::countr_zero(s); }

// --- pieces and material ------------------------------------------------
inline constexpr std::array<u8, 2> PROMOTION_RANK = {6, 1};
// First of a side's two pawn-capture directions; the second is the next one.
inline constexpr std::array<u8, 2> PAWN_DIRECTION = {4, 6};
// Move kind to promoted type.
inline constexpr std::array<u8, 8> PROMOTION_PIECE = {0, 0, QUEEN, KNIGHT, 0, 0, ROOK, BISHOP};
inline constexpr std::array<i32, 8> PIECE_VALUES = {0, 128, 416, 416, 640, 1248, 1248, 0};
// Material a promotion adds, by the new type.
inline constexpr std::array<i32, 6> PROMOTION_MATERIAL_DELTA = {0, 0, 288, 288, 512, 1120};

// Material signature: bits 0-7 weight sum, 8-15 pieces, 16-19 pawns,
// 20-21 knights, 22-23 bishops, 24-25 rooks, 26-28 queens.
inline constexpr std::array<u32, 7> SIGNATURE_INCREMENT = {0, 0x10000, 0x100103, 0x400103,
                                                          0x1000105, 0x400010a, 0};
inline constexpr std::array<u32, 7> SIGNATURE_PROMOTION_DELTA = {0, 0, 0xf0103, 0x3f0103,
                                                                0xff0105, 0x3ff010a, 0};
inline constexpr u32 signature_pawns(u32 sig) { return (sig >> 16) & 15; }
inline constexpr u32 signature_knights(u32 sig) { return (sig >> 20) & 3; }
inline constexpr u32 signature_bishops(u32 sig) { return (sig >> 22) & 3; }
inline constexpr u32 signature_rooks(u32 sig) { return (sig >> 24) & 3; }
inline constexpr u32 signature_queens(u32 sig) { return (sig >> 26) & 7; }
inline constexpr u32 signature_weight(u32 sig) { return sig & 0xff; }
inline constexpr u32 signature_pieces(u32 sig) { return (sig >> 8) & 0xff; }

// Preferred slot bits by piece type: first row, then second row.
inline constexpr std::array<std::array<u8, 7>, 2> SLOT_PREFERENCE = {{
    {0, 0, 64, 16, 4, 2, 1},
    {0, 0, 128, 32, 8, 2, 1},
}};

// Count fields of the attack weight word, by attacking piece type.
inline constexpr std::array<u16, 7> ATTACK_WEIGHTS = {0, 1024, 256, 64, 16, 2, 1};
inline constexpr std::array<u16, 7> ATTACK_FIELD_MASK = {0, 0xc00, 0x300, 0xc0, 0x30, 0xe, 1};

constexpr std::array<u8, 64> make_start_types() {
    std::array<u8, 64> t{};
    constexpr u8 back[8] = {ROOK, KNIGHT, BISHOP, QUEEN, KING, BISHOP, KNIGHT, ROOK};
    for (int f = 0; f < 8; ++f) {
        t[f] = back[f];
        t[56 + f] = back[f];
        t[8 + f] = PAWN;
        t[48 + f] = PAWN;
    }
    return t;
}
constexpr std::array<u8, 64> make_start_colours() {
    std::array<u8, 64> t{};
    for (int s = 0; s < 64; ++s) t[s] = s < 16 ? WHITE : s >= 48 ? BLACK : NO_COLOUR;
    return t;
}
inline constexpr auto START_TYPES = make_start_types();
inline constexpr auto START_COLOURS = make_start_colours();

inline constexpr int SQ_A1 = 0, SQ_E1 = 4, SQ_H1 = 7, SQ_A8 = 56, SQ_E8 = 60, SQ_H8 = 63;

// Castling rook squares: White king side, Black king side, White queen side,
// Black queen side. The working copy lives in board.cpp; a Chess960 set-up
// changes it and every set-up restores it from this original.
inline constexpr std::array<u8, 4> CASTLING_ROOK_SQUARES_ORIGINAL = {SQ_H1, SQ_H8, SQ_A1, SQ_A8};

// --- hash keys ----------------------------------------------------------
// Successive outputs of x = x * 0x139420c5 + 1 from 31415925: piece keys
// (White then Black, pawn..king, square 0-63, word A then B), then the 64 square
// keys. Book and learning files hold keys made from these values.
struct ZobristTables {
    std::array<std::array<u32, 2>, 768> piece;
    std::array<u32, 64> square;
};

constexpr u32 random_step(u32 x) { return x * 0x139420c5u + 1u; }

constexpr ZobristTables make_zobrist() {
    ZobristTables z{};
    u32 x = 31415925u;
    for (int colour = 0; colour < 2; ++colour)
        for (int type = PAWN; type <= KING; ++type)
            for (int s = 0; s < 64; ++s) {
                int index = (colour + 2 * type - 2) * 64 + s;
                x = random_step(x);
                z.piece[index][0] = x;
                x = random_step(x);
                z.piece[index][1] = x;
            }
    for (int s = 0; s < 64; ++s) {
        x = random_step(x);
        z.square[s] = x;
    }
    return z;
}
inline constexpr ZobristTables ZOBRIST = make_zobrist();
inline constexpr auto& ZOBRIST_PIECE_KEYS = ZOBRIST.piece;
// The standard square keys; the working copy (changed by Chess960 set-ups) is
// ZOBRIST_SQUARE_KEYS in board.cpp.
inline constexpr auto& ZOBRIST_SQUARE_KEYS_ORIGINAL = ZOBRIST.square;

constexpr int piece_key_index(int colour, int type, int square) {
    return (colour + 2 * type - 2) * 64 + square;
}

static_assert(ZOBRIST_PIECE_KEYS[0][0] == 0xa756500a);
static_assert(ZOBRIST_PIECE_KEYS[8][0] == 0x287ecb7a && ZOBRIST_PIECE_KEYS[8][1] == 0xb389d4e3);
static_assert(ZOBRIST_SQUARE_KEYS_ORIGINAL[0] == 0x47f9da0a);
static_assert(DIRECTION_STEP[0][7] == NO_SQUARE && DIRECTION_STEP[8][17] == 0);
static_assert(SQUARE_DIRECTION[63][0] == 5 && SQUARE_DIRECTION[0][0] == 5);
static_assert(SQUARE_DIRECTION[7][0] == 0 && SQUARE_DIRECTION[17][0] == 12);
static_assert(RAY_LISTS[3][0][0].square == 1 && RAY_LISTS[3][0][0].skip == 6);

// --- king neighbourhood and check cover -----------------------------------
// A square next to the king is bit d of a byte, d being the direction (0-7)
// that leads from it to the king; the knight directions have no bit.
inline constexpr std::array<u8, 16> DIRECTION_BIT = {1, 2, 4, 8, 16, 32, 64, 128,
                                                     0, 0, 0, 0, 0, 0, 0, 0};
// By the direction from a checking piece to the king: the king's neighbour
// squares (DIRECTION_BIT sets) that the checking piece denies the king. Tables
// given for fewer directions are 0 for the rest, so that any direction 0-15
// may index them.
inline constexpr std::array<u8, 16> CHECK_COVER_OUTGUARDED = {
    5, 10, 5, 10, 144, 96, 96, 144, 128, 16, 64, 32, 16, 128, 32, 64};
// A queen checking from king distance 2.
inline constexpr std::array<u8, 16> QUEEN_CHECK_COVER_2 = {165, 58, 85, 202, 144, 96, 96, 144,
                                                           0,   0,  0,  0,   0,   0,  0,  0};
// A rook checking from king distance 1.
inline constexpr std::array<u8, 16> CHECK_COVER_HELD = {164, 56, 81, 194, 0, 0, 0, 0,
                                                        0,   0,  0,  0,   0, 0, 0, 0};
// A queen checking from king distance 1, by the four low bits of the blocked
// neighbour set and the check direction (0-7).
inline constexpr std::array<std::array<u8, 8>, 16> CHECK_COVER_QUEEN = {{
    {174, 61, 91, 199, 230, 211, 188, 121}, {174, 61, 91, 199, 230, 83, 188, 89},
    {174, 61, 91, 199, 198, 195, 188, 121}, {174, 61, 91, 199, 198, 67, 188, 89},
    {174, 61, 91, 199, 166, 211, 172, 121}, {174, 61, 91, 199, 166, 83, 172, 89},
    {174, 61, 91, 199, 134, 195, 172, 121}, {174, 61, 91, 199, 134, 67, 172, 89},
    {174, 61, 91, 199, 230, 211, 60, 57},   {174, 61, 91, 199, 230, 83, 60, 25},
    {174, 61, 91, 199, 198, 195, 60, 57},   {174, 61, 91, 199, 198, 67, 60, 25},
    {174, 61, 91, 199, 166, 211, 44, 57},   {174, 61, 91, 199, 166, 83, 44, 25},
    {174, 61, 91, 199, 134, 195, 44, 57},   {174, 61, 91, 199, 134, 67, 44, 25},
}};

// --- attacker counts --------------------------------------------------------
inline constexpr int ATTACKER_COUNT_SIZE = 3072;
constexpr std::array<u8, ATTACKER_COUNT_SIZE> make_attacker_count() {
    std::array<u8, ATTACKER_COUNT_SIZE> t{};
    for (int i = 0; i < ATTACKER_COUNT_SIZE; ++i)
        t[i] = static_cast<u8>((i & 1) + ((i >> 1) & 7) + ((i >> 4) & 3) + ((i >> 6) & 3) +
                               ((i >> 8) & 3) + ((i >> 10) & 3));
    return t;
}
// By attack weight word plus x-ray weight: the number of attackers it encodes.
inline constexpr auto ATTACKER_COUNT = make_attacker_count();
static_assert(ATTACKER_COUNT[0] == 0 && ATTACKER_COUNT[3] == 2 && ATTACKER_COUNT[5] == 3);
static_assert(ATTACKER_COUNT[0x400 + 0x100 + 0x10 + 2] == 4);
// An index past the table (fields carried over by many promoted pieces)
// reads its last entry.
inline int attacker_count(u32 index) {
    return ATTACKER_COUNT[index < ATTACKER_COUNT_SIZE ? index : ATTACKER_COUNT_SIZE - 1];
}
