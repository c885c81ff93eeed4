// Board-scanning move generator for tests.
#include "tests/common/test_moves.h"

#include <algorithm>

#include "search/settings.h"

namespace {

constexpr int KNIGHT_JUMPS[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2},
                                    {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
constexpr int KING_STEPS[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1},
                                  {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

// Returns the square df files and dr ranks away, or -1 off the board; every caller tests for -1
// before indexing.
int offset(int square, int df, int dr) {
    int f = square_file(square) + df, r = square_rank(square) + dr;
    return f < 0 || f > 7 || r < 0 || r > 7 ? -1 : make_square(f, r);
}

// Straight means one delta is zero; bishops take only the diagonals, queens both.
bool slides(int type, int df, int dr) {
    bool straight = df == 0 || dr == 0;
    return type == QUEEN || (type == ROOK && straight) || (type == BISHOP && !straight);
}

// Callers pass only targets not of the mover's colour, so any piece there is an enemy.
void add(std::vector<Move>& out, const Position& pos, int from, int to) {
    out.push_back(make_move(from, to, pos.piece_type[to] ? MOVE_CAPTURE : MOVE_QUIET));
}

// From the board squares, not the engine's king list; -1 without a king.
int king_on_board(const Position& pos, int s) {
    for (int q = 0; q < 64; ++q)
        if (pos.piece_type[q] == KING && pos.piece_colour[q] == s) return q;
    return -1;
}

// Needs an unmoved king on its back rank, not in check. Each wing's rook must be an unmoved own
// rook on its CASTLING_ROOK_SQUARES entry; all squares from lowest to highest of king and rook
// start and end must be empty but those two, and each square the king crosses unattacked. Example:
// White king side under standard rules spans 4 to 7, needing 5 and 6 empty and unattacked.
void add_castling(std::vector<Move>& out, const Position& pos, int s) {
    int king = king_on_board(pos, s);
    if (king < 0) return;
    int back = s == WHITE ? 0 : 56;
    if (pos.moved_count[king] != 0 || square_rank(king) != square_rank(back)) return;
    if (test_square_attacked(pos, king, s ^ 1)) return;
    bool free_rules = chess960_castling();
    for (int wing = 0; wing < 2; ++wing) {  // 0 king side, 1 queen side
        int rook = CASTLING_ROOK_SQUARES[2 * wing + s];
        if (pos.piece_type[rook] != ROOK || pos.piece_colour[rook] != s || pos.moved_count[rook] != 0)
            continue;
        int king_to = back + (wing == 0 ? 6 : 2), rook_to = back + (wing == 0 ? 5 : 3);
        // Standard rules need the king on the e file.
        if (!free_rules && square_file(king) != 4) continue;
        int lo = std::min({king, king_to, rook, rook_to}), hi = std::max({king, king_to, rook, rook_to});
        bool clear = true;
        for (int q = lo; q <= hi; ++q)
            if (q != king && q != rook && pos.piece_type[q] != NO_PIECE) clear = false;
        int step = king_to > king ? 1 : -1;
        for (int q = king; clear && q != king_to + step; q += step)
            if (q != king && test_square_attacked(pos, q, s ^ 1)) clear = false;
        if (!clear) continue;
        // Under free rules the move goes to the rook's square; otherwise to the king's target.
        out.push_back(make_move(king, free_rules ? rook : king_to, MOVE_CASTLE));
    }
}

}  // namespace

// Scans outward from the square: knight jumps, then the eight lines, where the adjacent square may
// hold a king and the first piece met may be a slider of matching line; pawns are sought one rank
// behind, from the attacker's side.
bool test_square_attacked(const Position& pos, int square, int by) {
    for (const auto& j : KNIGHT_JUMPS) {
        int q = offset(square, j[0], j[1]);
        if (q >= 0 && pos.piece_type[q] == KNIGHT && pos.piece_colour[q] == by) return true;
    }
    for (const auto& k : KING_STEPS) {
        int q = offset(square, k[0], k[1]);
        if (q >= 0 && pos.piece_type[q] == KING && pos.piece_colour[q] == by) return true;
        for (q = offset(square, k[0], k[1]); q >= 0; q = offset(q, k[0], k[1])) {
            if (pos.piece_type[q] == NO_PIECE) continue;
            if (pos.piece_colour[q] == by && slides(pos.piece_type[q], k[0], k[1])) return true;
            break;
        }
    }
    int pawn_rank = by == WHITE ? -1 : 1;  // a White pawn attacks from the rank below
    for (int df : {-1, 1}) {
        int q = offset(square, df, pawn_rank);
        if (q >= 0 && pos.piece_type[q] == PAWN && pos.piece_colour[q] == by) return true;
    }
    return false;
}

std::vector<Move> test_pseudo_legal_moves(const Position& pos) {
    std::vector<Move> out;
    int s = static_cast<int>(pos.side_to_move);
    int forward = s == WHITE ? 1 : -1;
    for (int from = 0; from < 64; ++from) {
        if (pos.piece_colour[from] != s) continue;
        int t = pos.piece_type[from];
        if (t == PAWN) {
            int last = s == WHITE ? 7 : 0;
            auto pawn_to = [&](int to, int kind) {
                if (square_rank(to) == last)
                    for (int k : {MOVE_PROMOTE_QUEEN, MOVE_PROMOTE_KNIGHT, MOVE_PROMOTE_ROOK,
                                  MOVE_PROMOTE_BISHOP})
                        out.push_back(make_move(from, to, k));
                else
                    out.push_back(make_move(from, to, kind));
            };
            int one = offset(from, 0, forward);
            if (one >= 0 && pos.piece_type[one] == NO_PIECE) {
                pawn_to(one, MOVE_QUIET);
                int two = offset(one, 0, forward);
                // The double step needs the start rank, so two is always on the board; it can
                // never promote.
                if (square_rank(from) == (s == WHITE ? 1 : 6) && pos.piece_type[two] == NO_PIECE)
                    out.push_back(make_move(from, two, MOVE_QUIET));
            }
            for (int df : {-1, 1}) {
                int to = offset(from, df, forward);
                if (to < 0) continue;
                // En passant is offered only when ep_square is set (0 means none) and the target
                // holds no enemy piece.
                if (pos.piece_colour[to] == (s ^ 1))
                    pawn_to(to, MOVE_CAPTURE);
                else if (pos.ep_square != 0 && to == pos.ep_square)
                    out.push_back(make_move(from, to, MOVE_EN_PASSANT));
            }
        } else if (t == KNIGHT || t == KING) {
            const auto& steps = t == KNIGHT ? KNIGHT_JUMPS : KING_STEPS;
            for (const auto& j : steps) {
                int to = offset(from, j[0], j[1]);
                if (to >= 0 && pos.piece_colour[to] != s) add(out, pos, from, to);
            }
        } else {
            for (const auto& k : KING_STEPS) {
                if (!slides(t, k[0], k[1])) continue;
                for (int to = offset(from, k[0], k[1]); to >= 0; to = offset(to, k[0], k[1])) {
                    if (pos.piece_colour[to] == s) break;
                    add(out, pos, from, to);
                    if (pos.piece_type[to] != NO_PIECE) break;
                }
            }
        }
    }
    // Castling moves are appended after all piece moves.
    add_castling(out, pos, s);
    return out;
}

// Each move is made and the mover's king found by board scan, so a king missing from the engine's
// lists still counts; a side with no king keeps every move.
std::vector<Move> test_legal_moves(Position& pos) {
    std::vector<Move> legal;
    int s = static_cast<int>(pos.side_to_move);
    for (Move m : test_pseudo_legal_moves(pos)) {
        board_make_move(pos, m);
        int king = king_on_board(pos, s);
        if (king < 0 || !test_square_attacked(pos, king, s ^ 1)) legal.push_back(m);
        board_unmake_move(pos);
    }
    return legal;
}

// At depth 1 the legal moves are counted without being made; deeper levels make each, recurse and
// unmake.
u64 test_perft(Position& pos, int depth) {
    std::vector<Move> moves = test_legal_moves(pos);
    if (depth <= 1) return moves.size();
    u64 n = 0;
    for (Move m : moves) {
        board_make_move(pos, m);
        n += test_perft(pos, depth - 1);
        board_unmake_move(pos);
    }
    return n;
}
