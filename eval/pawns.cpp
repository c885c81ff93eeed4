// The pawn section of the full evaluation: every pawn of both sides scored from
// its root table value, shelter, centre, phalanx, weakness, doubling, storm and
// passed-pawn race, computed from the pawn-file bytes and the attack maps.
#include <cstdlib>
#include <cstring>

#include "board/attack.h"
#include "board/board.h"
#include "eval/endgame.h"
#include "eval/eval.h"
#include "eval/pawns.h"

namespace {

// Which of its two threat slots a value lands in (largest first).
constexpr int LARGEST = 0, SECOND = 1;

int exchange_class_of(i32 weights) {
    return ATTACK_CLASS[weights < ATTACK_CLASS_SIZE ? weights : ATTACK_CLASS_SIZE - 1];
}

// What the pawn pass writes, kept apart from the Position while it runs so
// that its byte and word stores do not make the compiler reload the board;
// and the support word of each file, made once for all the pawns on it.
struct PawnOutputs {
    u8 centre[2][2];
    i32 threat_slots[2][2];
    u16 support[8];
};

// The terms of one pawn of side s on square q, from s's view.
int pawn_value(const Position* pos, int side_to_move, int s, int q, PawnOutputs& out) {
    const int e = s ^ 1;
    const AttackEntry* own = pos->attack_maps[s];
    const AttackEntry* enemy = pos->attack_maps[e];
    const int f = square_file(q), r = square_rank(q), rr = relative_rank(s, r);
    const int up = pawn_step(s);
    const int ahead = q + up;
    const int own_king = pos->king_square(s), enemy_king = pos->king_square(e);
    const int phase = pos->phase;
    int v = root_table(PAWN, s, q);

    const bool own_guards_q = pawn_attackers(own[q]) != 0;
    const bool own_guards_ahead = pawn_attackers(own[ahead]) != 0;
    const bool enemy_hits_q = pawn_attackers(enemy[q]) != 0;
    const int ahead_type = pos->piece_type[ahead], ahead_colour = pos->piece_colour[ahead];
    // Pawn-file bytes turned to the side's own ranks.
    const u8 own_file = relative_file_byte(pos->pawn_file(s, f), s);
    const u8 enemy_file = relative_file_byte(pos->pawn_file(e, f), s);
    const u8 enemy_beside = relative_file_byte(pos->pawn_file(e, f - 1) | pos->pawn_file(e, f + 1), s);
    const u8 ahead_ranks = ranks_from(rr + 1);
    const bool pawn_ahead_on_file = ((own_file | enemy_file) & ahead_ranks) != 0;
    const u32 enemy_sig = pos->material_signature[e];
    const bool enemy_heavy = signature_rooks(enemy_sig) || signature_queens(enemy_sig);

    // Step 1: king shelter.
    if (phase > 1) {
        int t = 0;
        const u8 mask = pos->castling_file_mask[s];
        if (pos->moved_count[own_king] == 0 && mask) {
            if ((mask >> f) & 1)
                t = (SHELTER_FILE_CLASS[f] == 0 ? 2 * phase + pos->phase_half : 2 * phase) >>
                    EDGE_DISTANCE[r];
        } else {
            const int d = KING_DISTANCE[q][SHELTER_SQUARE[own_king]];
            if (d <= 2) {
                const int shift = d - 1 + EDGE_DISTANCE[r];  // a pawn never stands on an edge rank
                t = (EDGE_DISTANCE[f] < 2 ? 3 * phase : 2 * phase) >> shift;
            }
        }
        if (t && EDGE_DISTANCE[f] < 2 && (own_guards_q || own_guards_ahead)) t += t >> 2;
        v += t;
    }

    // Step 2: centre occupation and phalanx.
    const int colour = SQUARE_COLOUR[q];
    const int w = CENTRE_WEIGHTS[q];
    const int three_quarters = ((w >> 1) + w) >> 1;
    bool blocked_by_enemy_pawn = false;
    if (ahead_type == NO_PIECE) {
        out.centre[s][colour] += static_cast<u8>(w >> 1);
    } else {
        if (ahead_type == PAWN) {
            blocked_by_enemy_pawn = ahead_colour == e;
            out.centre[s][colour] += static_cast<u8>(!enemy_hits_q && !own_guards_ahead ? w : three_quarters);
        } else {
            out.centre[s][colour] += static_cast<u8>(three_quarters);
        }
        // A blocked d- or e-pawn in front of its bishop's home square.
        const int rel_q = s == WHITE ? q : q ^ 56;
        const int home = rel_q == 11 ? 2 : rel_q == 12 ? 5 : -1;
        if (home >= 0) {
            const int bishop_sq = s == WHITE ? home : home ^ 56;
            if (pos->piece_type[bishop_sq] == BISHOP && pos->piece_colour[bishop_sq] == s) v -= 20;
        }
    }
    const bool duo = own_guards_ahead;
    if (duo && rr >= 3) v += ((v + 8) >> 2) + rr;

    // Step 3: weak, isolated and backward pawns.
    const u16 support = out.support[f];
    bool backward = false;
    if (support_count(support, s, r) == 0 && !(duo && pawn_ahead_on_file)) {
        if (!blocked_by_enemy_pawn) {
            v -= WEAK_PAWN_SQUARE[oriented_square(s, ahead)];
            if (ahead_colour == e && ahead_type != PAWN) v -= PAWN_BLOCKER_PENALTY[ahead_type];
        }
        int reference = v;
        if (!(pos->pawn_file(s, f - 1) | pos->pawn_file(s, f + 1))) {
            v -= ISOLATED_PAWN_PENALTY[f] + pos->inverse_phase_half;
            reference = !pawn_ahead_on_file && enemy_heavy ? v - 8 : v;
        }
        const int c = backward_rank(*pos, s, f, rr, support);
        backward = c >= 0;
        if (backward) {
            v = reference - 3;
            if (!blocked_by_enemy_pawn) {
                const int critical = c < 4 ? make_square(f, absolute_rank(s, c)) : ahead;
                if (!pawn_ahead_on_file && enemy_heavy) v -= 8;
                const int own_pawns = pawn_attackers(own[critical]);
                const int enemy_pawns = pawn_attackers(enemy[critical]);
                if (own_pawns < enemy_pawns) {
                    const int penalty = BACKWARD_RANK_PENALTY[relative_rank(s, square_rank(critical))] +
                                        WEAK_PAWN_SQUARE[oriented_square(s, critical)];
                    v -= penalty;
                    if (enemy_pawns - own_pawns >= 2) v -= penalty;
                }
                if (!(own[ahead].count < enemy[ahead].count)) v += 4;
            }
        } else {
            v = reference;
        }
    }

    // Step 4: doubled.
    if (BIT_COUNT[pos->pawn_file(s, f)] > 1) v -= 4 + pos->inverse_phase_quarter + (backward ? 5 : 0);

    // Step 5: pawn storm.
    const int weight = static_cast<int>(signature_weight(pos->material_signature[s]));
    const int mode = StormMode[s];
    if (weight > 16 && mode != STORM_NONE && ((StormFileMask[s] >> f) & 1)) {
        const int u = ((weight - 17) >> 3) + mode;
        v -= 2 << u;
        const int bonus = STORM_RANK_BONUS[s][r] << u;
        if (rr >= 3) {
            const bool pawn_in_front = ahead_type == PAWN;
            if (mode == 0) {
                if (!pawn_in_front || enemy_hits_q || duo) v += bonus;
            } else {
                const u8 beside_up = enemy_beside & ahead_ranks, file_up = enemy_file & ahead_ranks;
                const int nearest_beside = beside_up ? lowest_rank(beside_up) : 7;
                const int nearest_file = file_up ? lowest_rank(file_up) : 7;
                if (nearest_beside <= nearest_file) {
                    if (!pawn_in_front) v += bonus;
                    else if (enemy_hits_q || duo) v += bonus >> 1;
                }
            }
        }
    }

    // Step 6: candidates and passed pawns.
    if (pawn_ahead_on_file || backward) return v;
    const u8 enemy_up = enemy_beside & ranks_from(rr + 2);
    if (enemy_up) {
        const int k = lowest_rank(enemy_up);
        const int below = absolute_rank(s, k - 1), at = absolute_rank(s, k);
        const int now = pawn_attackers(enemy[make_square(f, below)]);
        if (support_count(support, e, below) <= support_count(support, s, below) &&
            support_count(support, e, at) <= support_count(support, s, at) - now)
            v += ((rr == 2 ? rr - 1 : rr) << pos->inverse_phase_eighth) + pos->inverse_phase_half +
                 std::abs(f - square_file(enemy_king));
        return v;
    }

    const int promotion = s == WHITE ? f + 56 : f;
    // a. Support.
    int base = 0;
    if (enemy_hits_q) base = 0;
    else if (duo) base = PASSED_DUO[rr];
    else if (own_guards_q) base = PASSED_DEFENDED[rr];
    else if (ahead_type == NO_PIECE && rr <= 5 && pawn_attackers(own[ahead + up]))
        base = PASSED_SUPPORTABLE[rr];

    // b. Rooks and queens behind the pawn, on its file.
    i32 own_weights = own[promotion].weights, enemy_weights = enemy[promotion].weights;
    int behind = 0;
    const int forward = s == WHITE ? 1 : 3;  // direction +8 or -8
    PieceSet heavy = (own[q].direct | own[q].xray) & pos->orthogonal_sliders[s] & pos->pieces[s];
    while (heavy) {
        const int slot = set_highest(heavy);
        heavy ^= 1u << slot;
        const int sq = pos->piece_square[s][slot];
        if (SQUARE_DIRECTION[q][sq] != forward) continue;
        base += 17;
        own_weights += ATTACK_WEIGHTS[pos->piece_type[sq]];
        ++behind;
    }
    heavy = (enemy[q].direct | enemy[q].xray) & pos->orthogonal_sliders[e] & pos->pieces[e];
    while (heavy) {
        const int slot = set_highest(heavy);
        heavy ^= 1u << slot;
        const int sq = pos->piece_square[e][slot];
        if (SQUARE_DIRECTION[q][sq] != forward) continue;
        base -= 21;
        enemy_weights += ATTACK_WEIGHTS[pos->piece_type[sq]];
        --behind;
    }

    // c. Kings.
    const int m = side_to_move == e ? 1 : 0;
    const int a = KING_DISTANCE[own_king][q] - KING_DISTANCE[enemy_king][q] + m;
    const int enemy_reach = KING_DISTANCE[enemy_king][promotion] - m;
    const int c = KING_DISTANCE[own_king][promotion] - enemy_reach;
    const int enemy_weight = static_cast<int>(signature_weight(enemy_sig));
    if (enemy_weight < 4) {
        if (a < 0 && c < 0) ++behind;
        if (a > 0 && c >= 1) --behind;
    }

    // d. The path to the queening square.
    int path = PASSED_BASE[rr], k = 2, blockers = 0;
    for (int sq = ahead;; sq += up) {
        if (pos->piece_type[sq] == NO_PIECE) {
            if (own[sq].count - enemy[sq].count + behind < 0) {
                path -= path >> (k + 1);
                k += 2;
            } else {
                k += 1;
                path += path >> k;
            }
        } else {
            ++blockers;
            if (pos->piece_colour[sq] == e && pos->hanging_value[sq] == 0) {
                path -= path >> k;
                k += 1;
            }
            k += 2;
        }
        if (sq == promotion) break;
    }

    // e, f. The race against the enemy king; k + rr - 8 is at least 1.
    int x = path + base - 2 * (a + c) + (path >> (k + rr - 8));
    const int t = enemy_reach + rr + (rr == 1 ? 1 : 0) - blockers;
    if (t > 7) x += (t - 3) << pos->inverse_phase_eighth;
    if (enemy_weight < 4) {
        if ((t <= 7 && a < 1) || (t > 7 && enemy_weight > 0)) {
            if (c < 0) x += path >> 1;
            else if (t > 7 && k + rr == 9) x += path >> 2;
        }
        if (t > 7 && enemy_weight == 0) x += 160;
    }

    // g. Weighted toward the endgame.
    const int y = (x * ((phase >> 3) + pos->inverse_phase)) >> 4;

    // h. A pawn on the seventh threatens to queen.
    if (rr == 6) {
        int won = 0;
        if (blockers == 0)
            won = 8 * EXCHANGE_TABLE[exchange_class_of(enemy_weights + enemy[promotion].xray_weight) * 128 +
                                     exchange_class_of(own_weights + own[promotion].xray_weight)];
        else
            won = pos->hanging_value[promotion];
        const int d = won - 128 - y;
        if (won && d > 0) {
            const int shift = StyleShifts.threat[e];
            v += d >> shift;
            i32* slot = out.threat_slots[e];
            if (d > slot[LARGEST]) {
                if (side_to_move == e && pos->hanging_value[q] > 0) {
                    slot[SECOND] = slot[LARGEST];
                } else {
                    slot[SECOND] = d;
                    v += d >> shift;
                }
                slot[LARGEST] = d;
            } else if (d > slot[SECOND]) {
                slot[SECOND] = d;
            }
        }
    }
    return v + y;
}

}  // namespace

int backward_rank(const Position& pos, int s, int file, int rr, u16 support) {
    const int e = s ^ 1;
    // The nearest enemy pawn beside the file two or more ranks up guards rank c
    // of this file; the own pawns beside that can still come up to it must not
    // be outnumbered by the enemy's there.
    const u8 enemy_beside = relative_file_byte(pos.pawn_file(e, file - 1) | pos.pawn_file(e, file + 1), s);
    const u8 own_beside = relative_file_byte(pos.pawn_file(s, file - 1) | pos.pawn_file(s, file + 1), s);
    const u8 enemy_up = enemy_beside & ranks_from(rr + 2);
    const int c = (enemy_up ? lowest_rank(enemy_up) : 7) - 1;
    const u8 own_up = own_beside & ranks_from(rr);
    const int j = own_up ? lowest_rank(own_up) : 6;
    if (c < 2 || c > j + 1) return -1;
    const int c_abs = absolute_rank(s, c);
    return support_count(support, s, c_abs) < support_count(support, e, c_abs) ? c : -1;
}

int eval_pawns(Position* pos, int side) {
    PawnOutputs out{};
    std::memcpy(out.threat_slots, pos->threat_slots, sizeof out.threat_slots);
    int index[10];  // files -1..8
    for (int f = -1; f <= 8; ++f) index[f + 1] = support_index(*pos, f);
    for (int f = 0; f < 8; ++f)
        out.support[f] = static_cast<u16>(PAWN_SUPPORT_PATTERN[index[f]] + PAWN_SUPPORT_PATTERN[index[f + 2]]);
    int term = 0;
    for (int s = WHITE; s <= BLACK; ++s) {
        int sum = 0;
        PieceSet pawns = pos->pawns[s] & pos->pieces[s];
        while (pawns) {
            const int slot = set_highest(pawns);
            pawns ^= 1u << slot;
            sum += pawn_value(pos, side, s, pos->piece_square[s][slot], out);
        }
        term += s == WHITE ? sum : -sum;
    }
    std::memcpy(pos->centre, out.centre, sizeof pos->centre);
    std::memcpy(pos->threat_slots, out.threat_slots, sizeof pos->threat_slots);
    return term;
}
