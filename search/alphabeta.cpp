// The alpha-beta search below the root: a principal-variation search with
// table cut-offs, fractional extensions carried down the tree, null move with
// verification, futility pruning, internal iterative deepening, history-based
// reductions, killers and history counters.
#include <utility>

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

// Thirty-two carry units make one ply; step 11 folds them into depth.
constexpr i32 PLY_UNITS = 32;        // extensions are counted in 32nds of a ply
// Widens the expected range by 64 per ply of depth, and by 64 per ply that a table entry falls
// short.
constexpr i32 DEPTH_MARGIN = 64;     // estimate widening per ply of depth
// Shifted left by depth - 1: the margin is 416 at depth 1 and 832 at depth 2.
constexpr i32 FUTILITY_BASE = 416;   // futility margin at depth 1, doubled at depth 2
// Used as the threat, it keeps null move out unless eval is at least this far above beta.
constexpr i32 NULL_THREAT_ALL = 0x3fff;
// A null-move reply at or below this sets mate_threat.
constexpr i32 NULL_MATE_LIMIT = -7801;
constexpr u16 UNDO_FLAG_HASH_MOVE = 0x2000;
constexpr u16 UNDO_FLAG_THREAT_MOVE = 0x0040;
constexpr u16 ORDER_HASH_MOVE = 0x7fff;

// A 3-bit field: 0 turns null move off, bit 2 allows reduction 2, bits 1 and 2 together reduction
// 3, and bit 0 a null move below another.
int selectivity() { return (search_flags() & OPTION_SELECTIVITY_MASK) >> OPTION_SELECTIVITY_SHIFT; }



// Table result used for a cut-off (steps 5 and 12). Returns true with *result
// when the node is decided.
struct TableHit {
    u32 flags = 0;
    i32 score = 0, depth = 0;
    Move move = 0;
};

}  // namespace

// carry is the fraction of a ply, in 32nds, passed down from the parent.
i32 search_alphabeta(SearchTree& tree, i32 ply, i32 depth, i32 carry, i32 alpha, i32 beta,
                     u32 flags) {
    Position& pos = tree.position;
    const int side = static_cast<int>(pos.side_to_move);
    const int opp = side ^ 1;
    u16* pv = tree.pv(ply);
    // Step 1: node poll (and the last ply).
    if (i32 value; search_node_enter(tree, ply, depth, alpha, beta, &value)) return value;

    UndoRecord* top = pos.undo_top();
    const UndoRecord* prev = top - 1;
    const bool in_check = (top->flags & UNDO_FLAG_CHECK) != 0;
    const bool pv_node = (flags & SEARCH_FLAG_PV) != 0;
    const bool has_table = HashSizeKb != 0;
    NodeLoop loop{};
    loop.ply = ply;

    // Step 2: evasions when in check, and the check history of the line.
    const int history_bit = (ply - 1) >> 1;
    // Plies 1 and 2 use bit 0, plies 3 and 4 bit 1, so the bits record checks along the line for
    // each side.
    if (in_check) {
        u32 info = 0;
        loop.move_count = search_generate_evasions(tree, side, ply, 0, &info);
        // The score rises with ply, so a mate further away scores better for the side being mated.
        if (loop.move_count == 0) return ply - MATE_IN_PLY_BASE;
        pos.check_history[side] |= 1u << history_bit;
    } else {
        pos.check_history[side] &= ~(1u << history_bit);
        tree.movelist_index[ply + 1] = tree.movelist_index[ply];
    }

    // Steps 3 and 4: fifty-move rule, mate-distance bounds.
    if (i32 value; search_node_bounds(pos, side, ply, &alpha, &beta, &value)) return value;
    // Taken before the table can raise alpha, so step 19 judges upper bounds against the caller's
    // window.
    const i32 alpha_start = alpha;

    // Step 5: the table.
    i32 best = -SCORE_INFINITE;
    i32 low = 0, high = 0;
    bool low_set = false, high_set = false;
    TableHit hit;
    if (has_table) hit.flags = hash_probe(pos, side, &hit.score, &hit.depth, ply, &hit.move);
    // Only at non-PV nodes, for entries deep enough or holding a mate: an exact bound decides; a
    // lower bound decides at beta or above, else raises best and alpha and fixes low; an upper
    // bound fixes high, decides at alpha or below, else lowers beta.
    auto use_table = [&](bool deep_enough, i32* result) {
        if (pv_node || hit.flags == 0 || !((hit.flags & TT_FLAG_MATE) || deep_enough)) return false;
        u32 bound = hit.flags & TT_BOUND_MASK;
        if (bound == TT_BOUND_EXACT) {
            pv[0] = hit.move;
            pv[1] = 0;
            *result = hit.score;
            return true;
        }
        if (bound == TT_BOUND_LOWER) {
            pv[0] = hit.move;
            pv[1] = 0;
            if (hit.score >= beta) {
                *result = hit.score;
                return true;
            }
            best = hit.score;
            if (alpha < hit.score) alpha = hit.score;
            low = hit.score;
            low_set = true;
            return false;
        }
        if (bound == TT_BOUND_UPPER) {
            high = hit.score;
            high_set = true;
        }
        if (hit.score <= alpha) {
            *result = hit.score;
            return true;
        }
        if (hit.score < beta) beta = hit.score;
        return false;
    };
    i32 decided = 0;
    // Step 5 needs the stored depth above the unextended depth, step 12 at least the extended one:
    // with hit.depth 6, depth 5 passes here, while depth 6 passes only at step 12 and only if not
    // extended to 7.
    if (use_table(depth < hit.depth, &decided)) return decided;

    // Step 6: the static evaluation; a decided result ends the node.
    const i32 eval = eval_evaluate(&pos, side, ply, depth, alpha, beta);
    // When the evaluation sets any of these flags, its value stands for the node without a search.
    if (top->flags & (RESULT_KIND_MASK | EVAL_FLAG_ROOT)) return eval;

    // Step 7: threat credit from the hash move.
    if (hit.flags != 0 && hit.move != 0) {
        // For a hash move of this kind onto a piece that is not hanging, a stored score above eval
        // lowers balance_shifted by the gain / 32, the gain capped at that piece's value: a gain
        // of 320 within the cap takes off 10.
        if (move_kind(hit.move) & 4) {
            int to = move_to(hit.move);
            if (pos.hanging_value[to] == 0 && hit.score > eval) {
                i32 gain = hit.score - eval;
                if (gain > PIECE_VALUES[pos.piece_type[to]]) gain = PIECE_VALUES[pos.piece_type[to]];
                pos.balance_shifted -= gain >> 5;
            }
        } else if (!(hit.move & MOVE_CHECK_BIT) && pos.balance_shifted < 0) {
            pos.balance_shifted = 0;
        }
    }

    // Step 8: the range the node's value is expected in.
    if (pv_node) {
        low = -SCORE_INFINITE;
        high = SCORE_INFINITE;
    } else {
        if (!low_set) {
            // Example: eval 100, nothing hanging and depth 3 give low -92 and high 292 before the
            // promotion terms.
            low = eval - pos.hanging_sum[side] - DEPTH_MARGIN * depth;
            if (pawns_near_promotion(pos, opp)) low -= search_promotion_threat(pos, side, depth, 0);
        }
        if (!high_set) {
            high = eval + pos.hanging_sum[opp] + DEPTH_MARGIN * depth;
            if (pawns_near_promotion(pos, side)) high += search_promotion_threat(pos, opp, depth, 0);
        }
        if (hit.flags != 0 && hit.depth <= depth) {
            // Example: depth 3, entry depth 1 and an upper score of 400 raise high from 292 to
            // 528.
            i32 widen = DEPTH_MARGIN * (depth - hit.depth);
            if ((hit.flags & TT_BOUND_UPPER) && hit.score + widen > high) high = hit.score + widen;
            if ((hit.flags & TT_BOUND_LOWER) && hit.score - widen < low) low = hit.score - widen;
        }
        if (in_check) low = -SCORE_INFINITE;
        if (low > high) low = high;
    }
    // Step 9: mate threats open the range.
    if (top->flags & mate_threat_bit(side)) low = -SCORE_INFINITE;
    if (top->flags & mate_threat_bit(opp)) high = SCORE_INFINITE;

    // Step 10: without Combinations the credits count half.
    if (!(search_flags() & OPTION_COMBINATIONS)) {
        pos.balance_shifted >>= 1;
        pos.gain_shifted >>= 1;
    }

    // Step 11: the extension, in 32nds of a ply.
    i32 ext = 0;
    // Extensions are earned only when the window meets the expected range; otherwise only the
    // carry goes on.
    if (alpha < high && low < beta) {
        if (pv_node || (top->flags & UNDO_FLAG_HASH_MOVE)) {
            if (pos.balance_shifted < 0) pos.balance_shifted = 0;
        } else if (pos.balance_shifted > 0 &&
                   !(eval >= alpha && top->gain_net >= 0 && alpha >= eval + pos.balance_change)) {
            pos.balance_shifted = 0;
        }
        ext = pos.balance_shifted;
        if (in_check) {
            // A full ply for check; half a ply for a mate threat from the table or one newly
            // against the side at this ply.
            ext += PLY_UNITS;
        } else if ((hit.flags & TT_FLAG_MATE_THREAT) ||
                   ((top->flags & mate_threat_bit(side)) && !(prev->flags & mate_threat_bit(side)))) {
            ext += PLY_UNITS / 2;
        }
        // A passed pawn of the opponent just pushed far.
        int q = pos.last_to_square;
        if (pos.piece_type[q] == PAWN && pos.piece_colour[q] == opp && pos.hanging_value[q] == 0 &&
            ADVANCED_RANK_SIDE[square_rank(q)] == opp) {
            int ahead = q + PAWN_STEP[opp];
            if (ahead >= 0 && ahead < 64 && pos.piece_type[ahead] != PAWN) {
                // Grows with the pawn's rank, and by half again when the opponent controls the
                // square ahead at least as well.
                i32 push = PAWN_PUSH_EXTENSION[square_rank(q)];
                ext += push;
                if (pos.attack_maps[opp][ahead].weights >= pos.attack_maps[side][ahead].weights)
                    ext += push / 2;
            }
        }
        // A recapture on the square of the last capture.
        if (ply > 2 && move_kind(top->move) >= MOVE_CAPTURE && !move_is_quiet_or_castle(prev->move) &&
            move_to(top->move) == move_to(prev->move)) {
            // Elsewhere only when the window meets eval plus the captured value and neither
            // capture lost material unless it was a hash move.
            if (pv_node) {
                ext += PLY_UNITS;
            } else if (beta > eval && alpha < eval + PIECE_VALUES[top->captured_type] &&
                       (prev->gain_net >= 0 || (prev->flags & UNDO_FLAG_HASH_MOVE)) &&
                       (top->gain_net >= 0 || (top->flags & UNDO_FLAG_HASH_MOVE))) {
                ext += PLY_UNITS;
            }
        }
        // In iteration 6, from ply 13 on; the total is then capped at one ply.
        if (ply > 2 * IterationDepth) ext /= 2;
        if (ext > PLY_UNITS) ext = PLY_UNITS;
    }
    ext += carry;
    // Example: ext 20 plus carry 16 makes 36, so depth grows by one and 4 goes to the children.
    if (ext > PLY_UNITS - 1) {
        depth += 1;
        ext -= PLY_UNITS;
    }
    const i32 child_carry = ext;
    loop.depth = depth;
    loop.carry = child_carry;

    // Step 12: the table again, with the extended depth.
    if (use_table(depth <= hit.depth, &decided)) return decided;

    // Step 13: null move.
    bool mate_threat = (hit.flags & TT_FLAG_MATE_THREAT) != 0;
    const u32 own_signature = pos.material_signature[side];
    const int sel = selectivity();
    const bool smart = (search_flags() & OPTION_SMART_SEARCH) != 0;
    i32 threat;
    // What the side could lose: its hanging material plus a promotion threat, or NULL_THREAT_ALL
    // when in check or under strong attack.
    if (in_check || (top->flags & strong_attack_bit(side))) {
        threat = NULL_THREAT_ALL;
    } else {
        threat = pos.hanging_sum[side];
        if (pawns_near_promotion(pos, opp)) threat += search_promotion_threat(pos, side, depth, 0);
    }
    // Also barred below another null without bit 0 and a real last move, without pieces by
    // signature, and when an upper table bound under beta is deep enough for the reduced search.
    if (beta <= eval - threat && !(flags & (SEARCH_FLAG_PV | SEARCH_FLAG_VERIFY)) && sel != 0 &&
        (!(flags & SEARCH_FLAG_BELOW_NULL) || ((sel & 1) && top->move != 0)) &&
        signature_pieces(own_signature) != 0 &&
        !(hit.flags != 0 && (hit.flags & TT_BOUND_UPPER) && hit.score < beta &&
          depth - pos.null_reduction - 1 <= hit.depth)) {
        const u32 weight = signature_weight(own_signature);
        i32 r = 1;
        // Example: selectivity 6, depth 8 and a real previous move give r = 3.
        if ((sel & 4) && (depth > 2 || weight > 8 || !smart)) r = 2;
        if ((sel & 6) == 6 && prev->move != 0 && (depth > 7 || (depth > 5 && weight > 8) || !smart))
            r = 3;
        pos.null_reduction = r;
        // At depth r or less, eval is returned unsearched when it clears beta by the threat plus
        // 64 per ply past the first.
        if (depth <= r && sel != 1 && !(top->flags & king_danger_bit(side)) &&
            beta <= eval - threat - DEPTH_MARGIN * (depth - 1))
            return eval;
        search_count_node(pos);
        board_make_null_move(pos);
        const u32 null_flags = (flags & SEARCH_FLAG_INHERIT) | SEARCH_FLAG_BELOW_NULL;
        // The window (-beta, 1 - beta) only asks whether the score reaches beta; below depth 1
        // quiescence answers.
        i32 v = depth > r + 1
                    ? -search_alphabeta(tree, ply + 1, depth - r - 1, child_carry, -beta, 1 - beta,
                                        null_flags)
                    : -search_quiesce(tree, ply + 1, 0, -beta, 1 - beta, null_flags);
        board_unmake_null_move(pos);
        // A stopped search stores nothing.
        if (search_tree_stopped(tree)) return pos.abort_score[side];
        if (v <= NULL_MATE_LIMIT) mate_threat = true;
        if (v >= beta) {
            // With a single piece by signature and depth above 4 the cut must be confirmed by a
            // real search at depth - 4; SEARCH_FLAG_VERIFY bars null move there, and a failure
            // falls through to the full search.
            if (signature_pieces(own_signature) > 1 || depth <= 4) {
                if (has_table)
                    hash_store(pos, side, TtGeneration | TT_BOUND_LOWER, v, 0, depth, ply, 0);
                return v;
            }
            i32 verified = search_alphabeta(tree, ply, depth - 4, child_carry, alpha, beta,
                                            (flags & SEARCH_FLAG_INHERIT) | SEARCH_FLAG_VERIFY);
            if (verified >= beta) return verified;
        }
    }

    // Step 14: futility mode at the last two plies.
    const bool futility = (search_flags() & OPTION_FUTILITY) && depth <= 2 &&
                          !(top->flags & (UNDO_FLAG_CHECK | strong_attack_bit(opp))) &&
                          eval + (FUTILITY_BASE << (depth - 1)) <= alpha;

    // Step 15: internal iterative deepening at PV nodes without a hash move.
    if (pv_node && has_table && hit.move == 0 && depth > 2) {
        i32 v = search_alphabeta(tree, ply, depth - 2, child_carry, alpha, beta, flags);
        // On a fail low the search repeats with alpha open so that a best move is found; the new
        // probe picks it up.
        if (v <= alpha) search_alphabeta(tree, ply, depth - 2, child_carry, -SCORE_INFINITE, beta, flags);
        hit = TableHit{};
        hit.flags = hash_probe(pos, side, &hit.score, &hit.depth, ply, &hit.move);
    }

    // Step 16: the move list.
    Move hash_move = hit.move;
    if (!in_check) {
        // Without a hash move, the undo record's threat move takes its place if it is pseudo-legal
        // here.
        if (hash_move == 0 && (top->flags & UNDO_FLAG_THREAT_MOVE)) {
            Move threat_move = top->threat_move;
            if (threat_move != 0 && movegen_is_pseudo_legal(pos, side, &threat_move))
                hash_move = threat_move;
        }
        loop.move_count = search_generate_all(tree, side, ply, 0);
        if (loop.move_count == 0) return DrawScore[side];
    }
    MoveEntry* first = tree.movelist(ply);
    MoveEntry* end = tree.movelist(ply + 1);
    bool hash_entry = false;
    if (hash_move != 0) {
        for (MoveEntry* e = first; e < end; ++e) {
            // Compared within the 0x7fff bits; the entry takes the hash move's check bit.
            if ((e->move & 0x7fff) != (hash_move & 0x7fff)) continue;
            e->score = static_cast<i16>(ORDER_HASH_MOVE);
            e->move |= hash_move & MOVE_CHECK_BIT;
            hash_entry = true;
        }
    }

    // Step 17: the move loop.
    loop.best = best;
    loop.alpha = alpha;
    loop.beta = beta;
    loop.flags = flags & SEARCH_FLAG_INHERIT;
    loop.searched = 0;
    loop.last = end - 1;
    bool pruned = false;
    bool cut_off = false;
    bool split = false;
    for (loop.current = first; loop.current <= loop.last; ++loop.current) {
        MoveEntry* e = loop.current;
        MoveEntry* pick = e;
        // Selection step: the best remaining entry is swapped forward, so the hash entry comes
        // first and is_hash can test for the first entry.
        for (MoveEntry* x = e + 1; x <= loop.last; ++x)
            if (x->score > pick->score) pick = x;
        std::swap(*e, *pick);
        const Move m = e->move;
        const bool is_hash = hash_entry && e == first;

        // pruned lets step 18 vouch for the skipped moves.
        if (futility && !is_hash && move_is_quiet_or_castle(m) && !(m & MOVE_CHECK_BIT) && !advanced_pawn_move(pos, side, m) &&
            !movegen_gives_check(pos, m, side)) {
            pruned = true;
            continue;
        }
        const int hindex = move_history_index(pos, side, m);
        search_count_node(pos);
        board_make_move(pos, m);
        if (board_king_left_attacked(pos, side)) {
            board_unmake_move(pos);
            continue;
        }
        UndoRecord* child_top = pos.undo_top();
        const bool gives_check = (child_top->flags & UNDO_FLAG_CHECK) != 0;
        i32 score;
        const i32 a = loop.alpha, b = loop.beta;
        // A repetition since the search root scores as a draw with an empty child line.
        if (game_is_repetition(pos, SearchRootPly)) {
            score = DrawScore[side];
            tree.pv(ply + 1)[0] = 0;
        } else if (depth - 1 <= 0) {
            if (loop.searched == 0) {
                score = -search_quiesce(tree, ply + 1, 0, -b, -a, loop.flags);
            } else {
                // Later moves get a null window first and a full re-search only when the score
                // lands inside it.
                score = -search_quiesce(tree, ply + 1, 0, -a - 1, -a, loop.flags);
                if (a < score && score < b)
                    score = -search_quiesce(tree, ply + 1, 0, -b, -score, loop.flags);
            }
        } else {
            const i32 d = depth - 1;
            if (is_hash) child_top->flags |= UNDO_FLAG_HASH_MOVE;
            if (loop.searched == 0) {
                i32 c = child_carry;
                // Half a ply more for the first evasion when it is the only one or a mate threat
                // is known.
                if (a < high && low < beta && in_check && (mate_threat || loop.move_count == 1))
                    c += PLY_UNITS / 2;
                score = -search_alphabeta(tree, ply + 1, d, c, -b, -a,
                                          loop.flags ^ SEARCH_FLAG_NULL_WINDOW);
            } else {
                const bool reduce =
                    late_move_reduced(pos, side, m, hindex, loop.searched, in_check, gives_check);
                score = search_later_move(tree, ply, d, child_carry, [a] { return a; }, b, loop.flags,
                                          reduce);
            }
        }

        // Result of every legal move, repetitions included.
        e->score = ORDER_SEARCHED;
        // Mated evasions come off the count, so step 19 can see a single surviving reply.
        if (in_check && score < -MATE_BOUND) --loop.move_count;
        if (score > loop.best && !search_tree_stopped(tree)) {
            loop.best = score;
            if (score > loop.alpha) {
                copy_pv(pv, tree.pv(ply + 1), static_cast<Move>(m | (gives_check ? MOVE_CHECK_BIT : 0)));
                loop.alpha = score;
                // Marks the cutting entry so that step 20 can find it after a split.
                if (score >= loop.beta) e->score = ORDER_CUT_OFF;
            }
        }
        ++loop.searched;
        if (loop.searched == 1) loop.flags &= ~(SEARCH_FLAG_PV | SEARCH_FLAG_NULL_WINDOW);
        board_unmake_move(pos);
        if (search_tree_stopped(tree)) return pos.abort_score[side];
        if (loop.best >= loop.beta) {
            cut_off = true;
            break;
        }
        // After a split other threads take the remaining entries and loop holds the joint best.
        if (loop.current < loop.last && search_split(tree, loop)) {
            // A stopped owner stores nothing: the split's result is partial.
            if (search_tree_stopped(tree)) return pos.abort_score[side];
            split = true;
            cut_off = loop.best >= loop.beta;
            break;
        }
    }
    best = loop.best;

    // Step 18: pruned moves vouch for the futility margin.
    if (pruned) {
        // Example: eval -500 at depth 1 raises best to at least -84.
        i32 margin = eval + (FUTILITY_BASE << (depth - 1));
        if (margin > best) best = margin;
    }
    // Still -SCORE_INFINITE when no move was searched or pruned, as when every generated move was
    // illegal.
    if (best == -SCORE_INFINITE) return DrawScore[side];

    // Step 19: store.
    const Move best_move = pv[0];
    if (has_table) {
        // Compared with alpha_start, so an alpha raised by the table cannot turn a fail low into
        // an exact score.
        u32 bound = best >= beta ? TT_BOUND_LOWER : best <= alpha_start ? TT_BOUND_UPPER : TT_BOUND_EXACT;
        if (mate_threat || (in_check && loop.move_count == 1)) bound |= TT_FLAG_MATE_THREAT;
        if (hit.flags & TT_FLAG_LEARNED) bound |= TT_FLAG_LEARNED;
        hash_store(pos, side, bound | TtGeneration, best, eval, depth, ply, best_move);
    }

    // Step 20: killers and history after a quiet cut-off.
    if (best >= beta && best_move != 0 && move_is_quiet_or_castle(best_move)) {
        int type = pos.piece_type[move_from(best_move)];
        // Killer key from piece type and target: type 2 to square 20 gives 84.
        u16 k = static_cast<u16>((type - 1) * 64 + move_to(best_move));
        if (k != pos.killer1[ply]) {
            pos.killer2[ply] = pos.killer1[ply];
            pos.killer1[ply] = k;
        }
        int index = k + (side ? HISTORY_BLACK : 0);
        // Depth squared: 16 at depth 4.
        history_add(index, static_cast<u32>(depth * depth));
        history_count_try(index, static_cast<u32>(depth), static_cast<u32>(depth));
        if (cut_off) {
            // After a split the cut-off entry is the first one marked so;
            // other threads searched the entries after it.
            MoveEntry* cut = loop.current;
            if (split)
                for (cut = first; cut < loop.current && cut->score != ORDER_CUT_OFF; ++cut) {}
            // Quiet moves searched before the cut are passed with 0 where the cutting move passed
            // depth.
            for (MoveEntry* e = first; e < cut; ++e)
                if (e->score == ORDER_SEARCHED && move_is_quiet_or_castle(e->move))
                    history_count_try(move_history_index(pos, side, e->move), 0,
                                      static_cast<u32>(depth));
        }
    }
    return best;
}
