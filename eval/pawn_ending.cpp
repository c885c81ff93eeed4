// Kings and pawns only: pawn terms for the ending, king distances to the pawns
// and to the squares in front of them, passed pawns the enemy king cannot
// catch, the race between two of them, and the opposition.
#include <algorithm>
#include <cstdlib>

#include "board/board.h"
#include "eval/endgame.h"
#include "eval/eval.h"
#include "eval/pawns.h"

namespace {

// By 7 - moves to go.
constexpr std::array<i32, 8> PASSED_ENDING_BONUS = {6, 16, 16, 28, 46, 70, 100, 136};
// By file.
constexpr std::array<u8, 8> DOUBLED_ENDING_PENALTY = {9, 9, 10, 11, 11, 10, 9, 9};
constexpr std::array<u8, 8> ISOLATED_ENDING_PENALTY = {8, 11, 14, 16, 16, 14, 11, 8};
// Odd entries favour White, even ones Black.
constexpr std::array<i32, 17> PAWN_RACE_TABLE = {0,  54, -54, 33, -33, 24, -24, 15, -15,
                                                12, -12, 9,   -9, 6,   -6, 0,   0};

constexpr int NO_RUNNER = 99;

int manhattan(int a, int b) {
    return std::abs(square_file(a) - square_file(b)) + std::abs(square_rank(a) - square_rank(b));
}

struct Passer {
    int square;
    int promotion;
    int moves;
    int x;  // moves the enemy king is behind its meeting square
};

// The fastest passed pawn of a side that the enemy king cannot catch.
struct Runner {
    int moves = NO_RUNNER;
    int square = 0;
    int promotion = 0;
    int shift = 0;
};

struct EndingState {
    int dist[2] = {0, 0};         // king burden: the king's distance to the squares it must reach
    int own_total = 0;            // White king to White pawns (sum)
    int enemy_total = 0;          // Black king to White pawns (sum)
    int own_max = 0;              // Black king to Black pawns (maximum)
    int enemy_max = 0;            // White king to Black pawns (maximum)
    int safe[2] = {0, 0};         // safe squares in front of passed pawns
    Runner runner[2];
    Passer list[2][8];
    int listed[2] = {0, 0};
};

// Contest of two kings for square x, K1 with t tempi in hand: true when K1 loses.
bool first_king_loses(int k1, int k2, int x, int t) {
    const int f1 = square_file(k1) - square_file(x), f2 = square_file(k2) - square_file(x);
    const int r1 = square_rank(k1) - square_rank(x), r2 = square_rank(k2) - square_rank(x);
    const int f = std::abs(f1) - std::abs(f2) - t;
    const int r = std::abs(r1) - std::abs(r2) - t;
    const bool opposite_files = f1 != 0 && f2 != 0 && (f1 > 0) != (f2 > 0);
    const bool opposite_ranks = r1 != 0 && r2 != 0 && (r1 > 0) != (r2 > 0);
    int ef, er;
    if (EDGE_DISTANCE[square_file(x)] == 0) ef = -99;
    else if (opposite_files) ef = opposite_ranks ? 0 : -1;
    else ef = -2;
    if (EDGE_DISTANCE[square_rank(x)] == 0) er = -99;
    else if (opposite_ranks) er = opposite_files ? 0 : -1;
    else er = -2;
    return (f > 0 && er < r) || (r > 0 && ef < f);
}

// The passed pawn of side s on q (relative rank rr, f its file), with g moves to
// go: can the enemy king not stop it? *shift gets the runner's reduction.
bool passer_unstoppable(const Position& pos, int s, int side_to_move, int q, int promotion, int g,
                        int* shift) {
    const int e = s ^ 1;
    const int own_king = pos.king_square(s), enemy_king = pos.king_square(e);
    const int own_tempo = side_to_move == s ? 1 : 0, enemy_tempo = 1 - own_tempo;
    const AttackEntry* own = pos.attack_maps[s];
    const AttackEntry* enemy = pos.attack_maps[e];
    *shift = 0;
    if (g < KING_DISTANCE[enemy_king][promotion] - enemy_tempo) return true;

    // The own king must keep the pawn.
    if (!(own[q].weights & 1) && KING_DISTANCE[own_king][q] - own_tempo + 2 > KING_DISTANCE[enemy_king][q]) {
        if (KING_DISTANCE[enemy_king][q] < KING_DISTANCE[own_king][q] - own_tempo) return false;
        if (first_king_loses(own_king, enemy_king, q, own_tempo)) return false;
        *shift = 1;
    }

    const int f = square_file(q);
    if (f != 0 && f != 7) {
        // The own king must hold the queening square.
        if (own[promotion].weights & 1) return true;
        if (KING_DISTANCE[own_king][promotion] - own_tempo + 2 <= KING_DISTANCE[enemy_king][promotion])
            return true;
        if (KING_DISTANCE[enemy_king][promotion] < KING_DISTANCE[own_king][promotion] - own_tempo)
            return false;
        if (first_king_loses(own_king, enemy_king, promotion, own_tempo)) return false;
        *shift += 1;
        return true;
    }
    // A rook pawn: the enemy king must not reach the square diagonally in
    // front of the corner (b7 or g7 for White).
    const int x = make_square(f == 0 ? 1 : 6, absolute_rank(s, 6));
    if (enemy[x].weights & 1) return false;
    if (KING_DISTANCE[own_king][x] >= KING_DISTANCE[enemy_king][x] - enemy_tempo + 2) return false;
    if (KING_DISTANCE[own_king][x] < KING_DISTANCE[enemy_king][x] - enemy_tempo) return true;
    return first_king_loses(enemy_king, own_king, x, enemy_tempo);
}

// 1 when the enemy king's file and rank distances to s are equal and above 1.
int diagonal_approach(int king, int s) {
    return 2 * KING_DISTANCE[king][s] == manhattan(king, s) && KING_DISTANCE[king][s] > 1 ? 1 : 0;
}

// The terms of one pawn of side s on q, from s's view; fills the state.
int ending_pawn(Position* pos, int side_to_move, int s, int q, EndingState& st) {
    const int e = s ^ 1;
    const AttackEntry* own = pos->attack_maps[s];
    const AttackEntry* enemy = pos->attack_maps[e];
    const int own_king = pos->king_square(s), enemy_king = pos->king_square(e);
    const int f = square_file(q), r = relative_rank(s, square_rank(q));
    const int up = pawn_step(s);
    const int ahead = q + up;
    const int promotion = s == WHITE ? f + 56 : f;
    const int own_tempo = side_to_move == s ? 1 : 0, enemy_tempo = 1 - own_tempo;
    int v = root_table(PAWN, s, q);

    // Step 1: distances of both kings to the pawn and to its target square.
    if (s == WHITE) {
        st.own_total += KING_DISTANCE[own_king][q];
        st.enemy_total += KING_DISTANCE[enemy_king][q];
    } else {
        st.own_max = std::max<int>(st.own_max, KING_DISTANCE[own_king][q]);
        st.enemy_max = std::max<int>(st.enemy_max, KING_DISTANCE[enemy_king][q]);
    }
    const int target = pos->piece_type[ahead] == NO_PIECE && r != 6 ? ahead + up : ahead;
    st.dist[WHITE] += manhattan(pos->king_square(WHITE), target);
    st.dist[BLACK] += manhattan(pos->king_square(BLACK), target);

    // Step 2: weak and backward pawns, phalanx.
    const u16 support = support_word(*pos, f);
    if (!pawn_attackers(own[ahead])) {
        if (support_count(support, s, square_rank(q)) == 0) {
            const int weak = WEAK_PAWN_SQUARE[oriented_square(s, ahead)];
            v -= weak;
            if (pos->piece_colour[ahead] == e) v -= weak;
            if (backward_rank(*pos, s, f, r, support) >= 0) {
                v -= 3;
                const int hits = pawn_attackers(enemy[ahead]);
                if (hits) v -= hits * BACKWARD_RANK_PENALTY[r];
                if (enemy[ahead].count > own[ahead].count) v -= 4;
            }
        }
    } else if (r >= 3) {
        v += (v >> 2) + r;
    }

    // Step 3: doubled.
    if (BIT_COUNT[pos->pawn_file(s, f)] > 1) v -= DOUBLED_ENDING_PENALTY[f];

    // Step 4: passed? Count the safe squares of the path on the way.
    bool passed = true;
    int safe = 0;
    bool counting = true;
    for (int sq = ahead;; sq += up) {
        if (pos->piece_type[sq] == PAWN || pawn_attackers(enemy[sq])) {
            passed = false;
            break;
        }
        if (counting && pos->piece_type[sq] == NO_PIECE && own[sq].count >= enemy[sq].count) ++safe;
        else counting = false;
        if (sq == promotion) break;
    }
    // A pawn the enemy, to move, can take with a pawn counts as not passed.
    if (passed && side_to_move == e &&
        (pawn_attackers(own[q]) < pawn_attackers(enemy[q]) || (pos->ep_square && pos->ep_square == q - up)))
        passed = false;

    const bool hangs = pos->hanging_value[q] > 0;
    if (passed) {
        st.safe[s] += safe;
        // Step 5.
        const int own_file_king = square_file(own_king) == f &&
                                  relative_rank(s, square_rank(own_king)) > r ? 1 : 0;
        const int g = 7 - r + own_file_king - (r == 1 ? 1 : 0);
        int shift = 0;
        const bool unstoppable = passer_unstoppable(*pos, s, side_to_move, q, promotion, g, &shift);
        int x = 0, meeting = promotion;
        Runner& fastest = st.runner[s];
        if (unstoppable) {
            if (g < fastest.moves) fastest = Runner{g, q, promotion, shift};
        } else {
            x = g - own_file_king - std::abs(square_file(enemy_king) - f) + enemy_tempo;
            if (x < 0) x = 0;
            meeting = promotion - up * x;
        }
        st.dist[s] += manhattan(own_king, meeting);
        st.dist[e] += 2 * (KING_DISTANCE[enemy_king][meeting] + manhattan(enemy_king, meeting));

        // Two passers the enemy king cannot hold both of.
        for (int i = 0; i < st.listed[s]; ++i) {
            const Passer& other = st.list[s][i];
            const int tau = side_to_move == e || (manhattan(enemy_king, q) == 1 &&
                                                  manhattan(enemy_king, other.square) == 1)
                                ? 1
                                : 0;
            const int d = KING_DISTANCE[promotion][other.promotion];
            const int nearer = g < other.moves ? g : other.moves;
            if (nearer <= d - (d == 2 ? 1 : 0) &&
                other.moves < KING_DISTANCE[enemy_king][q] + KING_DISTANCE[q][other.promotion] +
                                  diagonal_approach(enemy_king, q) - tau &&
                g < KING_DISTANCE[enemy_king][other.square] + KING_DISTANCE[other.square][promotion] +
                        diagonal_approach(enemy_king, other.square) - tau) {
                const int spare = x < other.x ? x : other.x;
                const Runner slower = g < other.moves
                                          ? Runner{other.moves + spare, other.square, other.promotion, 0}
                                          : Runner{g + spare, q, promotion, 0};
                if (slower.moves < fastest.moves || fastest.shift != 0) fastest = slower;
            }
        }
        st.list[s][st.listed[s]++] = Passer{q, promotion, g, x};

        // h. Value.
        if (hangs) {
            v += PASSED_ENDING_BONUS[7 - g];
        } else {
            int bonus = RUNNER_BONUS[7 - g];
            if (pawn_attackers(own[q]) || pawn_attackers(own[ahead])) {
                bonus += PASSED_DEFENDED[r];
                st.dist[e] += 2 * manhattan(enemy_king, meeting);
            } else if (pos->piece_type[ahead] == NO_PIECE && r < 6 && pawn_attackers(own[ahead + up])) {
                bonus += PASSED_SUPPORTABLE[r];
            } else if (!unstoppable &&
                       KING_DISTANCE[enemy_king][q] - enemy_tempo + 2 <= KING_DISTANCE[own_king][q]) {
                bonus = PASSED_ENDING_BONUS[7 - g];
                st.dist[e] += KING_DISTANCE[enemy_king][meeting] + manhattan(enemy_king, meeting);
            }
            v += bonus;
        }
        if (pos->piece_colour[ahead] == e) v -= 12;
    } else {
        // Step 6.
        if (!(pos->pawn_file(s, f - 1) | pos->pawn_file(s, f + 1))) v -= ISOLATED_ENDING_PENALTY[f] + 4;
        const u8 ahead_ranks = ranks_from(r + 1);
        const bool file_free = ((relative_file_byte(pos->pawn_file(s, f), s) |
                                 relative_file_byte(pos->pawn_file(e, f), s)) & ahead_ranks) == 0;
        const int own_beside = BIT_COUNT[pos->pawn_file(s, f - 1)] + BIT_COUNT[pos->pawn_file(s, f + 1)];
        const int enemy_beside =
            BIT_COUNT[relative_file_byte(pos->pawn_file(e, f - 1), s) & ahead_ranks] +
            BIT_COUNT[relative_file_byte(pos->pawn_file(e, f + 1), s) & ahead_ranks];
        if (file_free && own_beside >= enemy_beside) {
            v += 8 + 4 * (r == 2 ? r - 1 : r);
            st.dist[e] += manhattan(enemy_king, target);
            st.dist[s] += KING_DISTANCE[own_king][target];
            const int reach = std::min<int>(KING_DISTANCE[enemy_king][promotion], KING_DISTANCE[enemy_king][ahead]);
            const int x = enemy_tempo + 11 - r - reach;
            st.list[s][st.listed[s]++] = Passer{q, promotion, 11 - r, x > 0 ? x : 0};
        }
    }

    // Step 7: a hanging pawn.
    if (hangs) {
        int threat = pos->hanging_value[q];
        if (!pawn_attackers(enemy[q]) &&
            (pos->piece_type[ahead] != NO_PIECE || enemy[ahead].count > own[ahead].count))
            threat += 128;
        pos->threat_slots[s][1] += threat;
        v -= 6;
    }
    return v;
}

// Lifts two pawns off the board for a ray test and puts them back on every
// way out.
class LiftedPawns {
public:
    LiftedPawns(Position& pos, int a, int b) : pos_(pos), a_(a), b_(b) {
        colour_a_ = pos.piece_colour[a], colour_b_ = pos.piece_colour[b];
        pos.piece_type[a] = pos.piece_type[b] = NO_PIECE;
        pos.piece_colour[a] = pos.piece_colour[b] = NO_COLOUR;
    }
    ~LiftedPawns() {
        pos_.piece_type[a_] = pos_.piece_type[b_] = PAWN;
        pos_.piece_colour[a_] = colour_a_;
        pos_.piece_colour[b_] = colour_b_;
    }
    LiftedPawns(const LiftedPawns&) = delete;
    LiftedPawns& operator=(const LiftedPawns&) = delete;

private:
    Position& pos_;
    int a_, b_;
    u8 colour_a_, colour_b_;
};

int runner_bonus(const Runner& runner) {
    const int g = runner.moves > 7 ? 7 : runner.moves;
    return UNSTOPPABLE_BONUS[7 - g] >> runner.shift;
}

// The race term from White's view.
int pawn_race(Position* pos, int side_to_move, const EndingState& st) {
    const Runner& w = st.runner[WHITE];
    const Runner& b = st.runner[BLACK];
    const bool white_runs = w.moves != NO_RUNNER, black_runs = b.moves != NO_RUNNER;
    if (!white_runs && !black_runs) return 0;
    if (!black_runs) return runner_bonus(w);
    if (!white_runs) return -runner_bonus(b);
    const int gw = w.moves > 7 ? 7 : w.moves, gb = b.moves > 7 ? 7 : b.moves;
    const int delta = gw - gb;
    if (delta <= -2) return runner_bonus(w);
    if (delta >= 2) return -runner_bonus(b);
    // One move apart or level: the first to queen scores only when its new
    // queen at once bears on the other's queening square or king.
    const int first = delta < 0 ? WHITE : delta > 0 ? BLACK : side_to_move;
    const Runner& mine = st.runner[first];
    const Runner& theirs = st.runner[first ^ 1];
    LiftedPawns lifted(*pos, w.square, b.square);
    const bool stops = board_ray_clear(*pos, QUEEN, mine.promotion, pos->king_square(first ^ 1)) ||
                       board_ray_clear(*pos, QUEEN, mine.promotion, theirs.promotion);
    if (!stops) return 0;
    return first == WHITE ? runner_bonus(mine) : -runner_bonus(mine);
}

int opposition_index(int d, int nw, int nb) {
    if (nw == nb) return std::min(d + 2 * nw, 16);
    if (nw > nb) return std::min(d + ((d & 1) ? (nb & ~1) : (nb | 1)), 13);
    return std::min(d + ((d & 1) ? (nw | 1) : (nw & ~1)), 14);
}

}  // namespace

int eval_pawn_ending(Position* pos, int side, int estimate) {
    EndingState st;
    pos->threat_slots[WHITE][1] = pos->threat_slots[BLACK][1] = 0;
    int score = 0;
    int count[2] = {0, 0};
    for (int s = WHITE; s <= BLACK; ++s) {
        PieceSet pawns = pos->pawns[s] & pos->pieces[s];
        while (pawns) {
            const int slot = set_highest(pawns);
            pawns ^= 1u << slot;
            const int v = ending_pawn(pos, side, s, pos->piece_square[s][slot], st);
            score += s == WHITE ? v : -v;
            ++count[s];
        }
    }
    score += pawn_race(pos, side, st);

    const int wk = pos->king_square(WHITE), bk = pos->king_square(BLACK);
    const int n = count[WHITE] + count[BLACK];
    int x = score + (KING_ENDGAME[wk] - 8 * st.dist[WHITE] / n) + (8 * st.dist[BLACK] / n - KING_ENDGAME[bk]) +
            4 * (st.safe[WHITE] - st.safe[BLACK]);

    // A king far from its own pawns leaves them to the other king.
    const int cw = count[WHITE], cb = count[BLACK];
    const int a = (st.own_max - st.enemy_max) + (side == WHITE ? cb : 0);
    const int b = (st.own_total - st.enemy_total) + (side == BLACK ? cw : 0);
    if (cb > 0 && a >= 2 * cb) x += 8 * (a / cb) + PAWN_RACE_TABLE[2 * cb - 1];
    if (cw > 0 && b >= 2 * cw) {
        x -= 8 * (b / cw);
        x += PAWN_RACE_TABLE[2 * cw];
    }

    // Opposition.
    const int d = manhattan(wk, bk) - (side == BLACK ? 1 : 0);
    x += PAWN_RACE_TABLE[opposition_index(d, st.safe[WHITE], st.safe[BLACK])];

    if (pos->material[BLACK] == 0 && x > 64) x += 400;
    if (pos->material[WHITE] == 0 && x < -64) x -= 400;
    x += (pos->material[WHITE] - pos->material[BLACK]) >> 2;
    return side == WHITE ? estimate + x : estimate - x;
}
