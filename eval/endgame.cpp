// Endgame knowledge for the classes the material table singles out: the lone
// king, the wrong-coloured bishop, king and queen against king and pawn, king,
// rook and pawn against king and rook, and king and pawn against king.
#include <cstdlib>

#include "board/board.h"
#include "board/game.h"
#include "eval/endgame.h"
#include "eval/eval.h"
#include "eval/settings.h"

namespace {

constexpr int WINNING_MARGIN = 640;  // a rook's worth of material

int manhattan(int a, int b) {
    return std::abs(square_file(a) - square_file(b)) + std::abs(square_rank(a) - square_rank(b));
}

// King distance from a square given as file and rank (possibly off the board)
// to a square on it.
int coord_distance(int file, int rank, int square) {
    int df = std::abs(file - square_file(square)), dr = std::abs(rank - square_rank(square));
    return df > dr ? df : dr;
}

// Square of the highest live slot of a set (the first piece of a walk).
int first_square(const Position* pos, int side, PieceSet set) {
    return pos->piece_square[side][set_highest(set & pos->pieces[side])];
}

// Replaces any kind already in the flags, where an OR would mix the two; other bits are kept.
void set_result_kind(int* flags, int kind) {
    *flags = (*flags & ~RESULT_KIND_MASK) | result_kind_flags(kind);
}

}  // namespace

// v is from the strong side's view; it is added to the estimate when the strong side is to move
// and subtracted otherwise.
int eval_lone_king(Position* pos, int side, int strong, int search_ply, int estimate, int* flags) {
    const int s = strong, w = strong ^ 1;
    const int ks = pos->king_square(s), kw = pos->king_square(w);
    const AttackEntry* strong_map = pos->attack_maps[s];

    bool winning = false;
    if (signature_weight(pos->material_signature[s]) >= 5) {
        bool in_check = (pos->undo_top()->flags & UNDO_FLAG_CHECK) != 0;
        // Winning needs a rook's lead: either the strong side is to move and not in check, or the
        // lead still holds with its hanging material taken off.
        winning = (side == s && !in_check && pos->material[s] >= pos->material[w] + WINNING_MARGIN) ||
                  pos->material[s] - pos->hanging_sum[s] >= pos->material[w] + WINNING_MARGIN;
    }

    int v;
    if (!winning) {
        v = root_table(KING, s, ks) - root_table(KING, w, kw);
    } else {
        const i8* table = MopUpTable;
        int base, flight;
        if (pos->material[w]) {
            base = 256;
            flight = table[kw];
        } else {
            // A bare king is scored by the best square it can still reach.
            base = 1460;
            flight = table[kw];
            bool any = false;
            // Only neighbours the strong side does not attack count. With all of them attacked,
            // flight stays table[kw], so the king's own square counts twice below.
            for (const RaySquare* r = ray_list(KING, kw); r->square != NO_SQUARE; ++r) {
                if (strong_map[r->square].weights) continue;
                if (!any || table[r->square] > flight) flight = table[r->square];
                any = true;
            }
        }
        u32 sig = pos->material_signature[s];
        int add = signature_rooks(sig) || signature_queens(sig) ? 220 : root_table(KING, s, ks);
        // Each Manhattan step between the kings costs 16, so kings 4 apart take 64 off v.
        v = base + add - (flight + table[kw] + 16 * manhattan(ks, kw));
    }

    PieceSet pawns = pos->pawns[s] & pos->pieces[s];
    while (pawns) {
        int slot = set_highest(pawns);
        pawns ^= 1u << slot;
        int sq = pos->piece_square[s][slot];
        int g = PAWN_MOVES_TO_GO[s][square_rank(sq)];
        int promotion = square_file(sq) + PROMOTION_CORNER[s];
        // Unstoppable while v is at most 999 and the pawn needs fewer moves than the defending
        // king's distance to its queening square, one less when that king moves first. For
        // example, g = 2 with the king 4 away and the defender to move gives 2 < 3, which adds
        // UNSTOPPABLE_BONUS[5] (904) instead of RUNNER_BONUS[5] (137).
        if (v <= 999 && g < KING_DISTANCE[kw][promotion] - (side == w ? 1 : 0))
            v += UNSTOPPABLE_BONUS[7 - g];
        else
            v += RUNNER_BONUS[7 - g];
    }

    int score = side == s ? estimate + v : estimate - v;
    // A result is marked only from ply 6 and past the iteration depth, when the strong side's lead
    // net of hanging material is a rook it lacked at the root. Scores beyond 1000 either way then
    // become a win or a loss.
    if (search_ply >= 6 && search_ply >= IterationDepth &&
        pos->material[s] - pos->hanging_sum[s] >= pos->material[w] + WINNING_MARGIN &&
        RootMaterial[s] < RootMaterial[w] + WINNING_MARGIN) {
        if (score >= 1001) set_result_kind(flags, RESULT_KIND_WIN);
        else if (score < -1000) set_result_kind(flags, RESULT_KIND_LOSS);
    }
    return score;
}

void eval_wrong_bishop(Position* pos, int side, int strong, int* flags, int* scale) {
    const int s = strong, w = strong ^ 1;
    const PieceSet bishops = pos->bishops[s] & pos->pieces[s];
    const PieceSet pawns = pos->pawns[s] & pos->pieces[s];
    if (!bishops || !pawns) return;

    // All pawns on one rook file, else nothing to test.
    u8 middle = 0;
    for (int f = 1; f <= 6; ++f) middle |= pos->pawn_file(s, f);
    if (middle) return;
    int corner;
    // The corner is on the one rook file that holds pawns: PROMOTION_CORNER for the a-file, seven
    // more for the h-file. Pawns on both rook files end the test.
    if (pos->pawn_file(s, 0) && !pos->pawn_file(s, 7)) corner = PROMOTION_CORNER[s];
    else if (pos->pawn_file(s, 7) && !pos->pawn_file(s, 0)) corner = PROMOTION_CORNER[s] + 7;
    else return;

    // Only the first bishop is compared; if it shares the corner's colour, the test ends.
    if (SQUARE_COLOUR[first_square(pos, s, bishops)] == SQUARE_COLOUR[corner]) return;

    const int ks = pos->king_square(s), kw = pos->king_square(w);
    int d = KING_DISTANCE[kw][corner];
    // The defending king on or beside the corner gives scale 1, plus a draw result when the
    // defender has no material.
    if (d < 2) {
        if (pos->material[w] == 0) set_result_kind(flags, RESULT_KIND_DRAW);
        *scale = 1;
        return;
    }
    if (side == w) d -= 1;
    const int pawn = first_square(pos, s, pawns);
    // Ranks still to go: a White pawn on rank index 5 gives 2.
    const int g = s == WHITE ? 7 - square_rank(pawn) : square_rank(pawn);
    const PieceSet weak_pawns = pos->pawns[w] & pos->pieces[w];
    if (weak_pawns) {
        int wp = first_square(pos, w, weak_pawns);
        if (square_file(wp) == square_file(pawn)) d = d - KING_DISTANCE[corner][wp] + 1;
    }
    if (d <= g) {
        int x = d - KING_DISTANCE[ks][corner];
        // x from -3 to 0 gives a scale of 3 to 9 sixteenths, and anything lower gives 1. An x of 1
        // or more leaves the scale unchanged.
        if (x < 1) *scale = x > -4 ? 2 * x + 9 : 1;
    }
}

int eval_kqkp(Position* pos, int side, int strong, int* flags) {
    const int s = strong, w = strong ^ 1;
    const int ks = pos->king_square(s), kw = pos->king_square(w);
    const int p = first_square(pos, w, pos->pawns[w]);
    const int q = first_square(pos, s, pos->queens[s]);
    const int pf = square_file(p);
    const int c = w == WHITE ? pf + 56 : pf;

    // Twice how much farther the weak king is from c than the strong king: weak 2 away and strong
    // 5 away give -6.
    const int b = 2 * (manhattan(kw, c) - manhattan(ks, c));
    const bool on_seventh = square_rank(p) == PROMOTION_RANK[w];
    // Only a pawn on its seventh, with nothing of the strong side hanging, goes on to the draw
    // tests; a queen already on c adds 96.
    if (!on_seventh || pos->hanging_sum[s] != 0) return b;
    if (q == c) return b + 96;

    const AttackEntry* strong_map = pos->attack_maps[s];
    const AttackEntry* weak_map = pos->attack_maps[w];
    const bool weak_on_c = pos->piece_colour[c] == w;
    const bool strong_attacks_c = strong_map[c].weights != 0;
    const bool strong_attacks_p = strong_map[p].weights != 0;
    const bool bishop_pawn = pf == 2 || pf == 5;
    // When the weak side neither guards nor holds c, the result is b + 32 if the pawn or c is
    // attacked or the weak king is not two from c. A bishop pawn two from c also needs the strong
    // side to move, with c attacked or the weak king on a nonzero centre weight.
    if (!weak_map[c].weights && !weak_on_c) {
        if (strong_attacks_p || strong_attacks_c || KING_DISTANCE[kw][c] != 2) {
            if (!bishop_pawn || KING_DISTANCE[kw][c] != 2) return b + 32;
            if (side == s && (CENTRE_WEIGHTS[kw] != 0 || strong_attacks_c)) return b + 32;
        }
    }

    // Tempi the queen's side has to bring its king up.
    int t;
    if (weak_on_c || movegen_discovers_check(*pos, s, p)) {
        // t is 2 here, or with the weak side to move, 1 unless its king is attacked.
        t = side == s ? 2 : 2 - (strong_map[kw].weights == 0 ? 1 : 0);
    } else if (side == s) {
        t = 1;
        const int line = SQUARE_DIRECTION[ks][kw];
        // t rises to 2 when the queen reaches the strong king's square and lies on the strong
        // king's line from the weak king, with that line clear between the kings.
        if ((strong_map[ks].direct & pos->slot_bit[q]) && line < 8 && SQUARE_DIRECTION[q][kw] == line &&
            board_ray_clear(*pos, QUEEN, kw, ks))
            t = 2;
    } else {
        t = strong_map[kw].weights ? 1 : 0;
    }

    if (pf == 0 || pf == 7) {
        const int t2 = t + (weak_on_c ? 1 : 0);
        // The strong king must be within 4 + t2 of c by king distance and within 6 + 2 * t2 by
        // Manhattan distance. With t2 = 1, distances 4 and 7 pass (3 < 4 and 5 < 6); otherwise the
        // position is a draw.
        if (KING_DISTANCE[ks][c] - t2 < 4 && manhattan(ks, c) - 2 * t2 < 6) return b;
        set_result_kind(flags, RESULT_KIND_DRAW);
        return 0;
    }
    if (bishop_pawn) {
        const int kwf = square_file(kw), kwr = square_rank(kw);
        if (kwf <= 1 || kwf >= 6) {
            if (CENTRE_WEIGHTS[kw] == 1) {
                // Two ranks beside the corner may lie off the board: measured
                // on coordinates.
                if (kwr == 0 && KING_DISTANCE[q][p] > 1 && square_rank(q) == 1 &&
                    coord_distance(kwf, kwr + 2, ks) <= 2)
                    ++t;
                if ((kwr != 0 || KING_DISTANCE[q][p] <= 1) && square_rank(q) == 6 &&
                    coord_distance(kwf, kwr - 2, ks) <= 2)
                    ++t;
            }
            // With the weak king on files a, b, g or h, a win needs the strong king within t + 1
            // of the pawn.
            if (KING_DISTANCE[ks][p] - t < 2) return b;
        } else if (KING_DISTANCE[ks][c] - t < 4) {
            return b;
        }
        set_result_kind(flags, RESULT_KIND_DRAW);
        return 0;
    }
    return b;
}

int eval_krpkr(Position* pos, int strong, int* scale) {
    const int s = strong, w = strong ^ 1;
    int ks = pos->king_square(s), kw = pos->king_square(w);
    int sr = first_square(pos, s, pos->rooks[s]);
    int wr = first_square(pos, w, pos->rooks[w]);
    int p = first_square(pos, s, pos->pawns[s]);
    // Normalise: the pawn moves up the board on files a-d.
    if (s == BLACK) {
        // 63 - square turns the board around, so a Black pawn on g2 (14) becomes b7 (49) and moves
        // up the board.
        ks = 63 - ks, kw = 63 - kw, sr = 63 - sr, wr = 63 - wr, p = 63 - p;
    }
    if (square_file(p) >= 4) {
        ks ^= 7, kw ^= 7, sr ^= 7, wr ^= 7, p ^= 7;
    }
    const int f = square_file(p), pr = square_rank(p);
    const int c = f + 56;
    const int df = std::abs(square_file(kw) - f);

    // The defending king is on c, or within one file of the pawn, ahead of it and nearer c than
    // the strong king.
    if (kw == c || (df < 2 && square_rank(kw) > pr && KING_DISTANCE[kw][c] < KING_DISTANCE[ks][c])) {
        // The defending king holds the queening square.
        if (f <= 1) *scale >>= 1;
        // The shifts compound: a b-file pawn on rank 6 with the defending rook on rank 1 takes the
        // scale from 16 to 8 to 2.
        if (pr == 5 && square_rank(wr) == 0) *scale >>= 2;
        if (pr < 5 && square_rank(wr) == pr + 1 && square_rank(wr) > square_rank(ks)) *scale >>= 1;
    } else if (sr == c && pr == 6 && (kw == 54 || kw == 55) && square_file(wr) == f) {
        // Rook in front of its pawn on the seventh, defending king on g7/h7.
        const int limit = square_rank(wr) >= 3 ? 2 : 1;
        // The limit is 2 with the defending rook on rank 4 or higher, else 1; a strong king
        // farther from the pawn than that leaves scale 1.
        if (KING_DISTANCE[ks][p] > limit) *scale = 1;
    }

    const int e = EDGE_DISTANCE[f];
    int v = 0;
    if (df > 2) {
        // Cut off by more than two files: 16 a file, plus 128, or 384 for a seventh-rank pawn with
        // the strong rook on rank 4. The extra is skipped while the pawn is on rank 4 or lower and
        // df is below 4 (e = 1) or 3.
        if (e != 0 && KING_DISTANCE[ks][p] < 3) {
            v = 16 * df;
            const bool early = pr <= 3 && df < (e == 1 ? 4 : 3);
            if (!early) v += pr == 6 && square_rank(sr) == 3 ? 384 : 128;
        } else {
            // With e = 0, df = 5 reaches the limit and gets 128, while df = 4 gets nothing.
            v = df < KRPKR_CUT_LIMIT[e] ? 0 : 128;
        }
    }

    const int rook_files = std::abs(square_file(wr) - f);
    // A defending rook more than two files away, on the other side of the pawn from where the
    // defending king stands against the strong king, costs 8 a file: 4 files cost 32.
    if (rook_files > 2 &&
        ((square_file(wr) < f && square_file(kw) > square_file(ks)) ||
         (square_file(wr) > f && square_file(kw) < square_file(ks))))
        v -= 8 * rook_files;

    if (e == 0) {
        v -= 32;
        if (pr == 6) {
            if (sr == c) *scale >>= 2;
            else if (ks == c && square_file(sr) == 1) {
                if (manhattan(ks, kw) <= 3) *scale >>= 2;
            } else if (ks == c) {
                *scale >>= 2;
            }
        }
    }
    // The shifts can reach 0 (for example 1 >> 2); the floor of 1 keeps one sixteenth of the
    // score.
    if (*scale == 0) *scale = 1;
    return v;
}

// The value is from the side to move's view, and the kind is ORed into *flags rather than
// replacing one.
int eval_kp_race(Position* pos, int side, int strong, int* flags, const AttackEntry* strong_map) {
    const int s = strong, w = strong ^ 1;
    const int ks = pos->king_square(s), kw = pos->king_square(w);
    const int p = first_square(pos, s, pos->pawns[s]);

    int value, kind;
    if (side == w) {
        // The defender moves first: the best of its king moves, each then
        // judged by the rules with the pawn's side to move.
        bool any = false;
        value = DrawScore[w];
        kind = RESULT_KIND_DRAW;
        // Each king move to a square the strong side does not attack is tried, and taking the pawn
        // is a draw. With no such move, the defender keeps DrawScore[w] and a draw.
        for (const RaySquare* r = ray_list(KING, kw); r->square != NO_SQUARE; ++r) {
            const int q = r->square;
            if (strong_map[q].weights) continue;
            int v, k;
            if (q == p) {
                v = DrawScore[w];
                k = RESULT_KIND_DRAW;
            } else {
                int rule_flags = 0;
                // The rule scores for the strong side with it to move, so the value is negated and
                // its win becomes the defender's loss.
                v = -eval_kpk_rule(ks, s, q, p, &rule_flags);
                k = result_kind(rule_flags) == RESULT_KIND_WIN ? RESULT_KIND_LOSS : RESULT_KIND_DRAW;
            }
            if (!any || v > value) {
                value = v;
                kind = k;
            }
            any = true;
        }
    } else {
        int rule_flags = 0;
        value = eval_kpk_rule(ks, s, kw, p, &rule_flags);
        kind = result_kind(rule_flags);
    }
    *flags |= result_kind_flags(kind);

    // In the first iteration, more than three plies past the last irreversible move and with a
    // repetition since the search root, the value is halved: 1200 becomes 600.
    if (IterationDepth <= 1 && pos->ply > pos->last_irreversible_ply + 3 && game_is_repetition(*pos, SearchRootPly))
        value >>= 1;
    return value;
}
