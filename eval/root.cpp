// Per-search root tables: piece-square values adapted to the root position's
// phase, pawn structure, king squares and development, plus the storm
// settings and the mop-up table. Written once per search, read-only after.
#include <algorithm>
#include <cstdlib>

#include "board/board.h"
#include "eval/eval.h"

// Indexed [piece type - 1][side][square].
i16 RootPieceSquare[6][2][64];
// Per side, how many of the four minor-piece home squares lack their own knight or bishop, 0 to 4.
u8 DevelopmentCount[2];
u8 StormMode[2] = {STORM_NONE, STORM_NONE};
u8 StormFileMask[2];
// Rebuilt by summarise_pawns and weighed by weigh_structure on each root preparation.
RootPawnSummary RootPawns;

namespace {

using Table = std::array<i8, 64>;

// Tables are written as printed, rank 8 first and file a on the left; this
// turns them into square order (a1 = 0).
constexpr Table from_rows(const Table& rows) {
    Table t{};
    // Example: a1 (0) takes rows[56], the first entry of the last printed row.
    for (int s = 0; s < 64; ++s) t[s] = rows[(7 - square_rank(s)) * 8 + square_file(s)];
    return t;
}
constexpr Table flip_ranks(const Table& t) {
    Table f{};
    // s ^ 56 swaps rank r with rank 7 - r and keeps the file.
    for (int s = 0; s < 64; ++s) f[s] = t[s ^ 56];
    return f;
}

// White's view. Black's pawn values read this table at 63 - q.
constexpr Table PAWN_BASE = from_rows({
    0,  0,  0,  0,  0,  0,  0,  0,
    14, 17, 24, 30, 30, 24, 17, 14,
    11, 14, 22, 28, 28, 22, 14, 11,
    7,  10, 19, 25, 25, 19, 10, 7,
    3,  8,  16, 22, 22, 16, 8,  3,
    3,  4,  8,  9,  9,  8,  4,  3,
    0,  0,  -1, -2, -2, -1, 0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,
});

constexpr Table KNIGHT_BASE = from_rows({
    -19, -13, -8, -4, -4, -8, -13, -19,
    -13, -5,  3,  8,  8,  3,  -5,  -13,
    -8,  3,   15, 20, 20, 15, 3,   -8,
    -4,  8,   20, 27, 27, 20, 8,   -4,
    -4,  8,   20, 27, 27, 20, 8,   -4,
    -8,  3,   15, 20, 20, 15, 3,   -8,
    -13, -5,  3,  8,  8,  3,  -5,  -13,
    -19, -13, -8, -4, -4, -8, -13, -19,
});

constexpr Table BISHOP_BASE = from_rows({
    -3, 2,  2, 2, 2, 2, 2,  -3,
    2,  11, 6, 6, 6, 6, 11, 2,
    3,  6,  9, 9, 9, 9, 6,  3,
    4,  6,  9, 9, 9, 9, 6,  4,
    4,  6,  9, 9, 9, 9, 6,  4,
    3,  6,  9, 9, 9, 9, 6,  3,
    2,  11, 6, 6, 6, 6, 11, 2,
    -3, 2,  2, 2, 2, 2, 2,  -3,
});

constexpr Table make_rook_base() {
    constexpr i8 by_file[8] = {-1, 0, 2, 3, 3, 2, 0, -1};
    Table t{};
    for (int s = 0; s < 64; ++s) t[s] = by_file[square_file(s)];
    return t;
}
constexpr Table ROOK_BASE = make_rook_base();

constexpr Table QUEEN_BASE = from_rows({
    -12, -8, -2, 0,  0,  -2, -8, -12,
    -8,  2,  4,  6,  6,  4,  2,  -8,
    -2,  2,  6,  8,  8,  6,  2,  -2,
    0,   5,  8,  12, 12, 8,  5,  0,
    -2,  5,  8,  12, 12, 8,  5,  -2,
    -8,  2,  6,  8,  8,  6,  2,  -8,
    -10, 1,  8,  8,  8,  8,  1,  -10,
    -12, -8, -2, 0,  0,  -2, -8, -12,
});

constexpr Table KING_MIDDLEGAME = from_rows({
    0,   2,   -9,  -12, -12, -9,  2,   0,
    -8,  -4,  -12, -17, -17, -12, -4,  -8,
    -21, -19, -25, -27, -27, -25, -19, -21,
    -26, -26, -30, -33, -33, -30, -26, -26,
    -26, -26, -30, -33, -33, -30, -26, -26,
    -21, -19, -25, -27, -27, -25, -19, -21,
    -8,  -4,  -12, -17, -17, -12, -4,  -8,
    0,   2,   -9,  -12, -12, -9,  2,   0,
});

// Checks the orientation of from_rows: make_square(file, rank) on d7 and c2 must give the second
// and seventh printed rows.
static_assert(PAWN_BASE[make_square(3, 6)] == 30 && PAWN_BASE[make_square(2, 1)] == -1);
static_assert(QUEEN_BASE[make_square(0, 1)] == -10 && QUEEN_BASE[make_square(0, 6)] == -8);
static_assert(KNIGHT_BASE[make_square(3, 3)] == 27 && KING_MIDDLEGAME[make_square(6, 0)] == 2);

int manhattan(int a, int b) {
    return std::abs(square_file(a) - square_file(b)) + std::abs(square_rank(a) - square_rank(b));
}

// Live pawns of a side as squares; returns how many.
int pawn_squares(const Position& pos, int side, u8* out) {
    // out must have room for 16 squares.
    int n = 0;
    for (PieceSet set = pos.pawns[side] & pos.pieces[side]; set; set &= set - 1)
        out[n++] = pos.piece_square[side][set_lowest(set)];
    return n;
}

int forward(int side) { return side == WHITE ? 8 : -8; }
int relative_rank(int side, int square) {
    return side == WHITE ? square_rank(square) : 7 - square_rank(square);
}
bool holds_pawn(const Position& pos, int square) { return pos.piece_type[square] == PAWN; }

// Is the square attacked by a pawn of `side`?
bool pawn_attacks(const Position& pos, int side, int square) {
    // The attacking pawn stands one rank behind the square from the side's view. A rank off the
    // board yields false.
    int rank = square_rank(square) - (side == WHITE ? 1 : -1);
    if (rank < 0 || rank > 7) return false;
    u8 bit = static_cast<u8>(1u << rank);
    int file = square_file(square);
    return ((pos.pawn_file(side, file - 1) | pos.pawn_file(side, file + 1)) & bit) != 0;
}

// Pawn files held by a side on files [first, first + 4).
int wing_files(u8 files, int first) { return __builtin_popcount((files >> first) & 15); }

void summarise_pawns(const Position& pos) {
    RootPawns = RootPawnSummary{};
    for (int side = 0; side < 2; ++side) {
        u8 squares[16];
        int n = pawn_squares(pos, side, squares);
        for (int i = 0; i < n; ++i) {
            int ahead = squares[i] + forward(side);
            // A pawn counts as blocked when the square ahead holds a pawn of either colour.
            if (holds_pawn(pos, ahead)) ++RootPawns.blocked[side];
            else ++RootPawns.free[side];
            RootPawns.files[side] |= static_cast<u8>(1u << square_file(squares[i]));
        }
    }
}

// The knight, bishop and majority weights of the pawn structure.
void weigh_structure(int inverse, int inverse_half, int inverse_quarter) {
    RootPawnSummary& r = RootPawns;
    r.knight_weight = 8;
    r.bishop_weight = 16;
    r.majority_bonus[WHITE] = r.majority_bonus[BLACK] = 0;
    u8 all_files = r.files[WHITE] | r.files[BLACK];
    if (!all_files) return;
    bool one_wing = (all_files & 0xf0) == 0 || (all_files & 0x0f) == 0;
    bool same_files = r.files[WHITE] == r.files[BLACK];
    // Closed means each side's free pawns are fewer than half its blocked ones. Example: 2 free
    // and 5 blocked gives 4 < 5.
    bool closed = 2 * r.free[WHITE] < r.blocked[WHITE] && 2 * r.free[BLACK] < r.blocked[BLACK];
    if (closed) {
        // With no pawns at all, the defaults 8 and 16 stay.
        r.knight_weight = (one_wing ? inverse : inverse_half) + 8;
    } else if (one_wing) {
        if (!same_files) r.bishop_weight = inverse_quarter + 16;
    } else if (same_files) {
        r.bishop_weight = inverse_quarter + 16;
    } else {
        r.bishop_weight = inverse_half + 16;
        for (int first : {4, 0}) {  // king side, then queen side
            // Positive d is White's file majority on that wing. Two or more files give half the
            // inverse phase, one file a quarter.
            int d = wing_files(r.files[WHITE], first) - wing_files(r.files[BLACK], first);
            if (d == 1) r.majority_bonus[WHITE] += inverse_quarter;
            else if (d >= 2) r.majority_bonus[WHITE] += inverse_half;
            else if (d == -1) r.majority_bonus[BLACK] += inverse_quarter;
            else if (d <= -2) r.majority_bonus[BLACK] += inverse_half;
        }
    }
}

// Home squares of the minor pieces, White's; Black's are these ^ 56.
constexpr int HOME_B = 1, HOME_C = 2, HOME_F = 5, HOME_G = 6;

void count_development(const Position& pos, int side) {
    int flip = side == WHITE ? 0 : 56;
    struct Home { int square; int type; };
    constexpr Home homes[4] = {{HOME_B, KNIGHT}, {HOME_C, BISHOP}, {HOME_F, BISHOP}, {HOME_G, KNIGHT}};
    int count = 0;
    for (const Home& h : homes) {
        int s = h.square ^ flip;
        // A home square counts as undeveloped unless it holds that side's piece of the listed
        // type.
        if (pos.piece_type[s] != h.type || pos.piece_colour[s] != side) ++count;
    }
    DevelopmentCount[side] = static_cast<u8>(count);
    // These cuts are made whenever development is counted. Step 4 rewrites the tables first, so
    // each is made once per preparation.
    RootPieceSquare[KNIGHT - 1][side][HOME_B ^ flip] -= 14;
    RootPieceSquare[KNIGHT - 1][side][HOME_G ^ flip] -= 17;
    RootPieceSquare[BISHOP - 1][side][HOME_C ^ flip] -= 8;
    RootPieceSquare[BISHOP - 1][side][HOME_F ^ flip] -= 8;
}

void choose_mop_up_table(const Position& pos) {
    MopUpTable = CENTRE_DISTANCE.data();
    constexpr u32 KNIGHT_AND_BISHOP = (SIGNATURE_INCREMENT[KNIGHT] + SIGNATURE_INCREMENT[BISHOP]) >> 16;
    for (int side = 0; side < 2; ++side) {
        // Only a side whose material, in the signature's high bits, is exactly knight plus bishop,
        // facing no material, switches the table. It picks by its bishop's square colour.
        if ((pos.material_signature[side] >> 16) != KNIGHT_AND_BISHOP) continue;
        if (pos.material[side ^ 1] != 0) continue;
        PieceSet bishop = pos.bishops[side] & pos.pieces[side];
        int square = pos.piece_square[side][set_lowest(bishop)];
        MopUpTable = SQUARE_COLOUR[square] == 0 ? KBNK_CORNER_LIGHT_BISHOP.data()
                                                : KBNK_CORNER_DARK_BISHOP.data();
    }
}

void choose_storms(int phase, int white_king, int black_king) {
    StormMode[WHITE] = StormMode[BLACK] = STORM_NONE;
    StormFileMask[WHITE] = StormFileMask[BLACK] = 0;
    // At phase 4 or lower both sides keep STORM_NONE with an empty mask.
    if (phase <= 4) return;
    const int kings[2] = {white_king, black_king};
    for (int side = 0; side < 2; ++side) {
        int own = square_file(kings[side]), enemy = square_file(kings[side ^ 1]);
        // A king on files a to c gets the f-h mask, a king on f to h the a-c mask. Mode 2 marks an
        // enemy king on the other wing, else 0. Kings on d or e keep STORM_NONE.
        if (own <= 2) {
            StormFileMask[side] = 0xe0;
            StormMode[side] = enemy >= 5 ? 2 : 0;
        } else if (own >= 5) {
            StormFileMask[side] = 0x07;
            StormMode[side] = enemy <= 2 ? 2 : 0;
        }
    }
}

// Distance sum of a square q to one side's pawns for the endgame king tables.
int pawn_distance_sum(const Position& pos, int side, int q) {
    u8 squares[16];
    int n = pawn_squares(pos, side, squares);
    int own_pawns = __builtin_popcount(pos.pawns[side] & pos.pieces[side]);
    int enemy_pawns = __builtin_popcount(pos.pawns[side ^ 1] & pos.pieces[side ^ 1]);
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        int p = squares[i], file = square_file(p);
        // A pawn with no own pawns on either neighbouring file adds its plain distance from q.
        if (!(pos.pawn_file(side, file - 1) | pos.pawn_file(side, file + 1))) sum += manhattan(q, p);
        int step = forward(side);
        int last = side == WHITE ? make_square(file, 7) : make_square(file, 0);
        bool seventh = relative_rank(side, p) == 6;
        // The path ends at the first pawn on it: blocked when a pawn comes
        // first, contested when an enemy pawn guards a square before that.
        enum { FREE, CONTESTED, BLOCKED } path = FREE;
        // A pawn on the seventh skips the scan and stays FREE.
        if (!seventh)
            for (int s = p + step;; s += step) {
                if (holds_pawn(pos, s)) { path = BLOCKED; break; }
                if (pawn_attacks(pos, side ^ 1, s)) { path = CONTESTED; break; }
                if (s == last) break;
            }
        int t = p + step;
        // t goes two steps ahead when the next square is empty, the pawn is not on the seventh,
        // and the side has at least as many pawns as the enemy.
        if (!holds_pawn(pos, t) && !seventh && own_pawns >= enemy_pawns) t += step;
        switch (path) {
            case FREE:
                // A free path weighs q's distance to the promotion square and, doubled in king
                // distance, to t.
                sum += manhattan(q, last) + manhattan(q, t) + KING_DISTANCE[q][last] +
                       2 * KING_DISTANCE[q][t];
                break;
            case CONTESTED: sum += 2 * manhattan(q, t) + 2 * KING_DISTANCE[q][t]; break;
            case BLOCKED: sum += KING_DISTANCE[q][t] + manhattan(q, t); break;
        }
    }
    return sum;
}

// Knight bonus for standing near the other side's pieces: for each piece of
// `side` within king distance 2 and Manhattan distance 3.
int proximity_bonus(const Position& pos, int side, int q, int inverse_quarter) {
    int bonus = 0;
    for (PieceSet set = pos.pieces[side]; set; set &= set - 1) {
        int s = pos.piece_square[side][set_lowest(set)];
        if (KING_DISTANCE[q][s] > 2 || manhattan(q, s) > 3) continue;
        // All of the side's pieces count, pawns and king included: each adds inverse_quarter, plus
        // 1 if it is not a pawn.
        bonus += inverse_quarter + (pos.piece_type[s] != PAWN ? 1 : 0);
    }
    return bonus;
}

}  // namespace

// Values rise toward the centre, 1 in the corners and 72 in the middle. As the default mop-up
// table it is subtracted at the weak king's square.
const std::array<i8, 64> CENTRE_DISTANCE = from_rows({
    1,  8,  16, 24, 24, 16, 8,  1,
    8,  32, 40, 48, 48, 40, 32, 8,
    16, 40, 56, 64, 64, 56, 40, 16,
    24, 48, 64, 72, 72, 64, 48, 24,
    24, 48, 64, 72, 72, 64, 48, 24,
    16, 40, 56, 64, 64, 56, 40, 16,
    8,  32, 40, 48, 48, 40, 32, 8,
    1,  8,  16, 24, 24, 16, 8,  1,
});

// Lowest near a8 and h1.
const std::array<i8, 64> KBNK_CORNER_LIGHT_BISHOP = from_rows({
    1,  1,  27,  35,  57,  70,  83,  90,
    1,  40, 45,  65,  70,  80,  95,  83,
    27, 45, 43,  80,  90,  100, 80,  70,
    35, 65, 80,  90,  110, 90,  70,  57,
    57, 70, 90,  110, 90,  80,  65,  35,
    70, 80, 100, 90,  80,  43,  45,  27,
    83, 95, 80,  70,  65,  45,  40,  1,
    90, 83, 70,  57,  35,  27,  1,   1,
});

// flip_ranks moves the low corners to a1 and h8.
const std::array<i8, 64> KBNK_CORNER_DARK_BISHOP = flip_ranks(KBNK_CORNER_LIGHT_BISHOP);

const std::array<i8, 64> KING_ENDGAME = from_rows({
    -2, 2,  6,  10, 10, 6,  2,  -2,
    2,  10, 14, 18, 18, 14, 10, 2,
    6,  14, 22, 26, 26, 22, 14, 6,
    10, 18, 26, 34, 34, 26, 18, 10,
    10, 18, 26, 34, 34, 26, 18, 10,
    6,  14, 22, 26, 26, 22, 14, 6,
    2,  10, 14, 18, 18, 14, 10, 2,
    -2, 2,  6,  10, 10, 6,  2,  -2,
});

// Stays the default until choose_mop_up_table finds a knight-and-bishop side against no material.
const i8* MopUpTable = CENTRE_DISTANCE.data();

void eval_reset_development_counts() { DevelopmentCount[WHITE] = DevelopmentCount[BLACK] = 0; }

void eval_prepare_root() {
    Position& pos = root_position();

    // Step 1: phase words.
    eval_phase_cache_clear(&pos);
    // Clearing the phase cache first makes the update recompute the root's phase.
    eval_update_phase(&pos);
    const int phase = pos.phase, inverse = pos.inverse_phase;
    const int inverse_half = pos.inverse_phase_half, inverse_quarter = pos.inverse_phase_quarter;
    const int wk = pos.king_square(WHITE), bk = pos.king_square(BLACK);

    // Steps 2-3: pawn summary and the weights it gives.
    summarise_pawns(pos);
    // The weights read the counts summarise_pawns just wrote, so this must follow it.
    weigh_structure(inverse, inverse_half, inverse_quarter);

    // Step 4: base tables.
    for (int s = 0; s < 64; ++s)
        for (int side = 0; side < 2; ++side) {
            RootPieceSquare[PAWN - 1][side][s] = 0;
            RootPieceSquare[KNIGHT - 1][side][s] = KNIGHT_BASE[s];
            RootPieceSquare[BISHOP - 1][side][s] = BISHOP_BASE[s];
            RootPieceSquare[ROOK - 1][side][s] = ROOK_BASE[s];
            // Only the queen table is mirrored for Black. The knight, bishop and rook tables are
            // symmetric between ranks.
            RootPieceSquare[QUEEN - 1][side][s] = side == WHITE ? QUEEN_BASE[s] : QUEEN_BASE[s ^ 56];
            RootPieceSquare[KING - 1][side][s] =
                static_cast<i16>((KING_MIDDLEGAME[s] * phase + KING_ENDGAME[s] * inverse) >> 4);
        }

    // Step 5: development, recounted until it is complete after the opening.
    for (int side = 0; side < 2; ++side)
        if (DevelopmentCount[side] < 4 || pos.ply < 17) count_development(pos, side);

    // Steps 6-7.
    choose_mop_up_table(pos);
    choose_storms(phase, wk, bk);

    // Step 8: per-square terms.
    const int pawn_count = __builtin_popcount(pos.pawns[WHITE] & pos.pieces[WHITE]) +
                           __builtin_popcount(pos.pawns[BLACK] & pos.pieces[BLACK]);
    const bool king_endgame = phase < 9 && pawn_count > 0;
    // Example: inverse 12 gives 3. Any inverse below 10 gives 1.
    const int w = (inverse - 8) / 2 + 1;
    for (int q = 0; q < 64; ++q) {
        const int mw = manhattan(q, wk), mb = manhattan(q, bk);
        auto at = [&](int type, int side) -> i16& { return RootPieceSquare[type - 1][side][q]; };
        auto add = [&](int type, int side, int v) { at(type, side) = static_cast<i16>(at(type, side) + v); };

        // Example: phase 16 on d7 scales 30 by 16 / 16, so d7 keeps its full 30 plus inverse_half
        // - 8.
        add(PAWN, WHITE, inverse_half - 8 + (PAWN_BASE[q] * ((phase >> 1) + 8)) / 16);
        add(PAWN, BLACK, inverse_half - 8 + (PAWN_BASE[63 - q] * ((phase >> 1) + 8)) / 16);
        // Both sides' knights lose the sum of distances to the two kings.
        add(KNIGHT, WHITE, RootPawns.knight_weight - (mw + mb));
        add(KNIGHT, BLACK, RootPawns.knight_weight - (mw + mb));
        add(BISHOP, WHITE, RootPawns.bishop_weight + RootPawns.majority_bonus[WHITE]);
        add(BISHOP, BLACK, RootPawns.bishop_weight + RootPawns.majority_bonus[BLACK]);
        const int fq = square_file(q), rq = square_rank(q);
        // The penalty is 0 on the enemy king's file or rank.
        add(ROOK, WHITE, -std::min(std::abs(fq - square_file(bk)), std::abs(rq - square_rank(bk))));
        add(ROOK, BLACK, -std::min(std::abs(fq - square_file(wk)), std::abs(rq - square_rank(wk))));
        // A fully developed side's queen gains by nearness to the enemy king. Example: distance 3
        // gives +5.
        if (DevelopmentCount[WHITE] == 4) add(QUEEN, WHITE, -(mb - 8));
        if (DevelopmentCount[BLACK] == 4) add(QUEEN, BLACK, -(mw - 8));
        add(KNIGHT, BLACK, proximity_bonus(pos, WHITE, q, inverse_quarter));
        add(KNIGHT, WHITE, proximity_bonus(pos, BLACK, q, inverse_quarter));
        if (king_endgame) {
            int d = pawn_distance_sum(pos, WHITE, q) + pawn_distance_sum(pos, BLACK, q);
            // pawn_count is non-zero inside this branch. The averaged distance sum is scaled by w,
            // so far squares fall below 6w.
            int v = 6 * w - d * w / pawn_count;
            add(KING, WHITE, v);
            add(KING, BLACK, v);
        }
    }
}
