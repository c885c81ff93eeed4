// The quiescence search: stand pat, captures and promotions, checks in the
// first plies, evasions, and a one-ply threat search when the evaluation sees
// a threat that a stand pat would ignore.
#include <array>

#include "board/board.h"
#include "search/hash.h"
#include "search/history.h"
#include "eval/eval.h"
#include "board/game.h"
#include "search/node.h"
#include "search/ordering.h"
#include "search/search.h"
#include "search/settings.h"
#include "search/threat.h"

namespace {

// By -depth (0-63): ordering bonus base of checks, and the most evasions a
// check may leave and still count as forcing.
constexpr std::array<u8, 64> make_qs_delta_margin() {
    std::array<u8, 64> t{};
    constexpr u8 first[6] = {152, 152, 88, 88, 56, 56};
    // Entries 0 and 1 are 152, 2 and 3 are 88, and all later ones are 56.
    for (int i = 0; i < 64; ++i) t[i] = i < 6 ? first[i] : 56;
    return t;
}
constexpr std::array<u8, 64> make_qs_check_limit() {
    std::array<u8, 64> t{};
    constexpr u8 first[6] = {15, 15, 4, 3, 2, 1};
    // Entries past 5 stay 0, so from depth -6 on any positive count of evasions exceeds the limit.
    for (int i = 0; i < 6; ++i) t[i] = first[i];
    return t;
}
constexpr auto QS_DELTA_MARGIN = make_qs_delta_margin();
constexpr auto QS_CHECK_LIMIT = make_qs_check_limit();
static_assert(QS_DELTA_MARGIN[5] == 56 && QS_DELTA_MARGIN[63] == 56 && QS_CHECK_LIMIT[2] == 4);

// Mode word of a node.
constexpr u32 MODE_COUNT = 0x0003;          // moves still searched unfiltered
constexpr u32 MODE_LONG_CHECK = 0x0400;     // in check here and at the nine nodes before
// Set for each move searched while MODE_COUNT is non-zero; such moves skip the gain filters.
constexpr u32 MODE_UNFILTERED = 0x1000;
constexpr u32 MODE_EVASION_BITS = 0x6000;   // double check, discovered check
constexpr u32 MODE_PARRIED_MATE = 0x8000;   // moves to the last to-square are searched

// Marks that no floor is known. Scores at or below it neither mark the side safe nor use up
// MODE_COUNT.
constexpr i32 FLOOR_NONE = -7700;
// Also the margin within which a pawn on its promotion rank is probed as a threat.
constexpr i32 QUEEN_PROMOTION_GAIN = 1120;
constexpr i32 PIECE_SIGNATURE_LIMIT = 1888;
// Count-half signature bits: four or more pawns, two or more rooks or queens.
constexpr u32 SIGNATURE_CROWDED = 0xa0c;

// Depth 0 maps to 0, depth -2 to 2, and anything below -63 to 63.
int qs_index(i32 depth) { return -depth < 63 ? -depth : 63; }

// Material entries flagged special add no correction.
i32 imbalance(u8 entry) { return (entry & MATERIAL_SPECIAL) ? 0 : material_correction(entry); }

// Gain of a move for the gain test; s grows with the material-table term.
i32 move_gain(const Position& pos, int side, Move m, i32* s) {
    const int opp = side ^ 1;
    int victim = pos.piece_type[move_to(m)];
    i32 v = PIECE_VALUES[victim];
    i32 g = 0;
    // Examples: a capture gains the victim's value plus 64, en passant a fixed 192, and a rook or
    // bishop promotion twice the captured value.
    switch (move_kind(m)) {
        case MOVE_PROMOTE_QUEEN: g = QUEEN_PROMOTION_GAIN + v - 64; break;
        case MOVE_PROMOTE_KNIGHT: g = v - 64; break;
        case MOVE_CAPTURE: g = v + 64; break;
        case MOVE_EN_PASSANT: g = 192; break;
        case MOVE_PROMOTE_ROOK:
        case MOVE_PROMOTE_BISHOP: g = 2 * v; break;
        default: break;
    }
    // Only moves with bit 0x4000 go on to the material-table adjustment below.
    if (!(m & 0x4000)) return g;
    u32 own_sig = pos.material_signature[side], opp_sig = pos.material_signature[opp];
    // The adjustment is skipped when either side holds more than 1888 of material, with the
    // opponent counted without the victim, or when either signature is crowded.
    if (pos.material[side] > PIECE_SIGNATURE_LIMIT || pos.material[opp] - v > PIECE_SIGNATURE_LIMIT ||
        ((own_sig >> 16) & SIGNATURE_CROWDED) || ((opp_sig >> 16) & SIGNATURE_CROWDED))
        return g;
    int row = material_class(own_sig) * 128;
    i32 before = imbalance(MATERIAL_TABLE[row + material_class(opp_sig)]);
    // The two lookups differ only in the opponent's class with the victim's signature unit
    // removed. Only a positive change is added, both to the gain and to the caller's score.
    i32 after = imbalance(MATERIAL_TABLE[row + material_class(opp_sig - SIGNATURE_TYPE_UNIT[victim])]);
    i32 adj = after - before;
    if (adj > 0) {
        g += adj;
        *s += adj;
    }
    return g;
}

// Quiescence flag bit: side s has shown it is safe in this line.
constexpr u32 safe_bit(int s) { return static_cast<u32>(s + 1); }


}  // namespace

i32 search_quiesce(SearchTree& tree, i32 ply, i32 depth, i32 alpha, i32 beta, u32 flags) {
    Position& pos = tree.position;
    const int side = static_cast<int>(pos.side_to_move);
    const int opp = side ^ 1;
    u16* pv = tree.pv(ply);
    // Step 1: node poll (and the last ply).
    if (i32 value; search_node_enter(tree, ply, depth, alpha, beta, &value)) return value;

    UndoRecord* top = pos.undo_top();
    const UndoRecord* prev = top - 1;
    const bool in_check = (top->flags & UNDO_FLAG_CHECK) != 0;
    const i32* hsum = pos.hanging_sum;
    u32 mode = 0;
    int move_count = 0;

    // Step 2: evasions when in check, and the check history of the line.
    const int history_bit = (ply - 1) >> 1;
    if (in_check) {
        u32 info = 0;
        move_count = search_generate_evasions(tree, side, ply, 1, &info);
        // No evasion means mate, scored lower the nearer it is to the root.
        if (move_count == 0) return ply - MATE_IN_PLY_BASE;
        mode |= info & MODE_EVASION_BITS;
        pos.check_history[side] |= 1u << history_bit;
        if (history_bit > 8) {
            // Ten bits ending at the current one; at history_bit 12 they are bits 3 to 12.
            u32 run = 0x3ffu << (history_bit - 9);
            if ((pos.check_history[side] & run) == run) mode |= MODE_LONG_CHECK;
        }
    } else {
        // Clearing the bit keeps checks from another line out of the run test.
        pos.check_history[side] &= ~(1u << history_bit);
    }

    // Steps 3 and 4: fifty-move rule, mate-distance bounds.
    if (i32 value; search_node_bounds(pos, side, ply, &alpha, &beta, &value)) return value;
    // Kept before the table can raise alpha2, so that a stand-pat cut is judged by it when
    // storing.
    const i32 alpha_start = alpha;
    i32 alpha2 = alpha;

    // Step 5.
    if (ply > relaxed_load(SelDepth)) relaxed_store(SelDepth, ply);

    // Step 6: the table, at the first two quiescence plies only.
    bool learned_hit = false;
    if (depth >= -1 && HashSizeKb != 0) {
        i32 score = 0, stored_depth = 0;
        Move move = 0;
        u32 hit = hash_probe(pos, side, &score, &stored_depth, ply, &move);
        learned_hit = (hit & TT_FLAG_LEARNED) != 0;
        u32 bound = hit & TT_BOUND_MASK;
        if (bound == TT_BOUND_EXACT) {
            pv[0] = move;
            pv[1] = 0;
            return score;
        }
        // A lower bound raises only alpha2 and leaves alpha as it is; an upper bound lowers beta
        // for the whole node.
        if (bound == TT_BOUND_LOWER) {
            pv[0] = move;
            pv[1] = 0;
            if (score >= beta) return score;
            if (score > alpha2) alpha2 = score;
        } else if (bound == TT_BOUND_UPPER) {
            if (score <= alpha) return score;
            if (score < beta) beta = score;
        }
    }

    // Step 7: the static evaluation; a decided result ends the node.
    const i32 eval = eval_evaluate(&pos, side, ply, depth, alpha2, beta);
    // Result kinds and the root flag end the node with the evaluation itself.
    if (top->flags & (RESULT_KIND_MASK | EVAL_FLAG_ROOT)) return eval;
    i32 stand = eval;
    const bool lazy = !(top->flags & EVAL_FLAG_FULL);

    i32 best = -SCORE_INFINITE, floor = FLOOR_NONE;
    bool stand_pat_cut = false;

    if (!in_check) {
        // Step 8: a threat that a stand pat would ignore.
        if (eval > alpha2) {
            // The threat probes run only on a lazy evaluation that beats alpha2. threat_word keeps
            // the larger of the promotion threat and the hanging loss.
            if (lazy) {
                if (beta > eval - QUEEN_PROMOTION_GAIN &&
                    (pos.pawns_by_rank[opp][PROMOTION_RANK[opp]] & pos.pieces[opp]))
                    top->threat_word =
                        static_cast<i16>(search_promotion_threat(pos, side, depth, eval - beta));
                if (pos.hanging_set[side] && beta > eval - hsum[side]) {
                    i16 loss = static_cast<i16>(eval_hanging_loss_exceeds(&pos, side, eval - beta));
                    if (loss > top->threat_word) top->threat_word = loss;
                }
                if (pos.phase > 1 && !(prev->flags & mate_threat_bit(side)))
                    search_mate_threat(pos, side);
            }
            bool mate_threat = (top->flags & mate_threat_bit(side)) != 0;
            // A new mate threat, or a threat that would pull the evaluation under beta, turns the
            // node into a threat search unless the side is already safe or on a threat line.
            // Otherwise the stand pat drops instead: eval 200 with threat 160 gives 160, and a
            // mate threat takes 416 more.
            if ((mate_threat && !(prev->flags & mate_threat_bit(side))) ||
                (top->threat_word != 0 && eval - top->threat_word < beta)) {
                if (!(flags & (safe_bit(side) | SEARCH_FLAG_THREAT_LINE)))
                    flags |= SEARCH_FLAG_THREAT_SEARCH;
                else
                    stand = eval - (top->threat_word >> 2) - (mate_threat ? 416 : 0);
            }
        }

        // Step 10: what to generate.
        int kind = 1;
        // Checks are generated only while the opponent is not safe, the side has no more material
        // than at the root, and depth is -7 or above. They come always down to depth -3, down to
        // -5 under a strong attack, and deeper only against a mate threat.
        if (!((flags & safe_bit(opp)) || pos.material[side] > RootMaterial[side] ||
              depth < -7)) {
            bool checks;
            if (depth >= -3) {
                checks = true;
            } else if (depth >= -5 && (top->flags & strong_attack_bit(opp))) {
                checks = true;
            } else {
                checks = (top->flags & mate_threat_bit(opp)) ||
                         (lazy && search_mate_threat(pos, opp));
            }
            if (checks) {
                pos.check_bonus_base = QS_DELTA_MARGIN[qs_index(depth)];
                // Both kinds have bit 2, so the ordering pass scores checks with the bonus base
                // just set.
                kind = (flags & SEARCH_FLAG_THREAT_LINE) ? 2 : 6;
            }
        }
        // The threat search takes every move, and having none scores as a draw. MODE_COUNT 1 lets
        // the first move through unfiltered.
        if (flags & SEARCH_FLAG_THREAT_SEARCH) {
            move_count = search_generate_all(tree, side, ply, kind);
            if (move_count == 0) return DrawScore[side];
            flags += SEARCH_FLAG_THREAT_MADE;
            mode |= 1;
        } else {
            best = stand;
            // The stand pat stands when it reaches beta or when there is nothing tactical to
            // search. Otherwise it becomes the floor, and beating alpha2 marks the side safe.
            if (beta <= stand) {
                stand_pat_cut = true;
            } else {
                move_count = search_generate_tactical(tree, side, ply, kind);
                if (move_count == 0) {
                    stand_pat_cut = true;
                } else {
                    floor = stand;
                    if (stand > alpha2) {
                        flags |= safe_bit(side);
                        alpha2 = stand;
                    }
                }
            }
        }
    } else {
        // Step 9: in check there is no stand pat.
        if (eval > alpha2) {
            // In check, MODE_COUNT is 1 when the evaluation beats alpha2 and 2 when the opponent
            // shows a threat. Otherwise best and floor start at the evaluation less all own
            // hanging value, minus one more.
            mode |= 1;
        } else if ((flags & (safe_bit(opp) | SEARCH_FLAG_THREAT_LINE)) == 0 &&
                   (((prev->flags | top->flags) & mate_threat_bit(opp)) ||
                    ((pos.pawns_by_rank[side][PROMOTION_RANK[side]] & pos.pieces[side]) &&
                     search_promotion_threat(pos, opp, depth, alpha2 - eval + 1) != 0) ||
                    (pos.hanging_set[opp] && alpha2 < eval + hsum[opp] &&
                     eval_hanging_loss_exceeds(&pos, opp, alpha2 - eval + 1)) ||
                    (pos.phase > 1 && search_mate_threat(pos, opp)))) {
            mode |= 2;
        } else {
            best = floor = eval - hsum[side] - 1;
        }
        // The side is marked safe when it has more evasions than the depth allows, none comes from
        // a double or discovered check, and no mate threat stands against it (probed only for a
        // lazy evaluation with the opponent's signature weight over 12). Above depth -5, a strong
        // attack also prevents it.
        if (!(flags & safe_bit(side)) && move_count > QS_CHECK_LIMIT[qs_index(depth)] &&
            !(mode & MODE_EVASION_BITS) && !(top->flags & mate_threat_bit(side)) &&
            (signature_weight(pos.material_signature[opp]) <= 12 || !lazy ||
             !search_mate_threat(pos, side)) &&
            (depth <= -5 || !(top->flags & strong_attack_bit(side))))
            flags |= safe_bit(side);
    }
    // A stand-pat cut-off (or nothing to search) is judged against the alpha
    // the node came with.
    const i32 store_alpha = stand_pat_cut ? alpha_start : alpha2;

    // Step 11: the move loop.
    if (!stand_pat_cut) {
        i32 alpha3 = alpha2;
        u32 child_flags = flags & SEARCH_FLAG_INHERIT;
        // A mate threat that the opponent had at the previous node and lost here was parried by
        // the last move, so moves to that move's to-square are searched.
        if (!(child_flags & safe_bit(opp)) && !(top->flags & mate_threat_bit(opp)) &&
            (prev->flags & mate_threat_bit(opp)))
            mode |= MODE_PARRIED_MATE;
        const int last_to = pos.last_to_square;
        MoveEntry* first = tree.movelist(ply);
        MoveEntry* end = tree.movelist(ply + 1);
        bool searched_one = false;
        for (MoveEntry* e = first; e < end; ++e) {
            // The highest remaining ordering score first, the first of equals.
            MoveEntry* pick = e;
            for (MoveEntry* x = e + 1; x < end; ++x)
                if (x->score > pick->score) pick = x;
            std::swap(*e, *pick);
            const Move m = e->move;
            i32 s = e->score;
            if (mode & MODE_COUNT) mode |= MODE_UNFILTERED;
            else mode &= ~MODE_UNFILTERED;

            bool search = false;
            bool needs_repetition = false;
            // Example: stand 50 and s 40 against alpha3 80 give 90, so a forcing move is searched;
            // a forcing check is searched regardless.
            const bool forcing = s >= 0 || in_check;
            const bool check = (m & MOVE_CHECK_BIT) != 0;
            if ((mode & MODE_PARRIED_MATE) && move_to(m) == last_to) {
                search = true;
            } else if (forcing && (stand + s > alpha3 || check)) {
                search = true;
            } else if (depth >= SearchSettings[1]) {
                // The gain test: t is the change in both sides' hanging sums after the move, plus
                // s. The search needs v, the smaller of g and t but at least s, to be non-negative
                // and to beat alpha3 from the stand pat, unless the move checks.
                i32 g = move_gain(pos, side, m, &s);
                if (alpha3 < g + stand || check) {
                    i32 t = (hsum[opp] - pos.hanging_value[move_to(m)]) -
                            (hsum[side] - pos.hanging_value[move_from(m)]) + s;
                    i32 v = g < t ? g : t;
                    if (v < s) v = s;
                    if (v >= 0 && (alpha3 < v + stand || check)) search = true;
                }
            }
            if (!search) {
                if (mode & MODE_UNFILTERED) {
                    search = true;
                } else if (move_kind(m) == MOVE_QUIET || move_kind(m) == MOVE_CASTLE) {
                    // A quiet check is searched only when it repeats a position.
                    needs_repetition = pos.ply > pos.last_irreversible_ply + 2 &&
                                       best < DrawScore[side];
                    search = needs_repetition;
                }
            }

            i32 score = 0;
            bool made = false;
            if (search) {
                search_count_node(pos);
                board_make_move(pos, m);
                // Moves leaving the own king attacked are undone, and they neither vouch for the
                // floor nor count as searched.
                if (board_king_left_attacked(pos, side)) {
                    board_unmake_move(pos);
                    continue;
                }
                made = true;
                if (game_is_repetition(pos, SearchRootPly)) {
                    score = DrawScore[side];
                    tree.pv(ply + 1)[0] = 0;
                } else if (needs_repetition) {
                    board_unmake_move(pos);
                    made = false;
                } else if (!searched_one) {
                    score = -search_quiesce(tree, ply + 1, depth - 1, -beta, -alpha3, child_flags);
                } else {
                    score = -search_quiesce(tree, ply + 1, depth - 1, -alpha3 - 1, -alpha3,
                                            child_flags);
                    if (alpha3 < score && score < beta)
                        score = -search_quiesce(tree, ply + 1, depth - 1, -beta, -score, child_flags);
                }
            }
            if (!made) {
                // A skipped move still vouches for the floor.
                if (floor > FLOOR_NONE) {
                    i32 raised = floor + s < alpha3 ? floor + s : alpha3;
                    if (raised > best) best = raised;
                }
                continue;
            }
            searched_one = true;
            // Scores from a stopped search are not used.
            if (score > best && !search_tree_stopped(tree)) {
                if (score > alpha3) {
                    // A score above FLOOR_NONE lets the children treat this side as safe and ends
                    // the unfiltered moves.
                    if (score > FLOOR_NONE) {
                        child_flags |= safe_bit(side);
                        mode &= ~MODE_COUNT;
                    }
                    const u16* child = tree.pv(ply + 1);
                    // The check flag of the made move's undo record is or'd into the stored move
                    // before the unmake, and the child's line is copied through its closing zero.
                    pv[0] = static_cast<u16>(m | (pos.undo_top()->flags & UNDO_FLAG_CHECK));
                    int i = 0;
                    while ((pv[i + 1] = child[i]) != 0) ++i;
                    best = alpha3 = score;
                } else {
                    best = score;
                    // A better score that stays below alpha3 uses up one of the unfiltered moves
                    // held in MODE_COUNT.
                    if ((mode & MODE_COUNT) && score > FLOOR_NONE) --mode;
                }
            }
            board_unmake_move(pos);
            // A stop returns the abort score at once, after the unmake.
            if (search_tree_stopped(tree)) return pos.abort_score[side];
            if (best >= beta) break;
        }
    }

    // Step 12: the result.
    if (best == -SCORE_INFINITE) return DrawScore[side];
    // Under a long run of checks, a score between the draw score and 7699 is halved, so 300
    // becomes 150.
    if ((mode & MODE_LONG_CHECK) && DrawScore[side] < best && best <= 7699) return best / 2;
    if (depth == 0 && pv[0] != 0 && HashSizeKb != 0) {
        // Results are stored only at depth 0 and with a best move. A stand-pat cut is judged
        // against alpha_start, and a learned hit stays learned.
        u32 bound = best >= beta ? TT_BOUND_LOWER : best > store_alpha ? TT_BOUND_EXACT : TT_BOUND_UPPER;
        if (learned_hit) bound |= TT_FLAG_LEARNED;
        hash_store(pos, side, bound | TtGeneration, best, stand, 0, ply, pv[0]);
    }
    return best;
}

void search_reset_tables() {
    PreviousScore = 0;
    PreviousDepth = 0;
    SearchState = SEARCH_STATE_IDLE;
    search_set_iteration_depth(0);
    // With the root's test of more than FIFTY_MOVE_PLIES since the last irreversible move, 99
    // makes the draw count from 100 plies on.
    FIFTY_MOVE_PLIES = 99;
}
