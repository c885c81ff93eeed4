// The entry shared by the alpha-beta and quiescence nodes.
#pragma once

#include "board/board.h"
#include "eval/eval.h"
#include "search/history.h"
#include "search/search.h"
#include "search/threat.h"

// At the last ply a tree holds the static evaluation is the node's value, and
// nothing past the end of the PV rows, move lists or undo records is touched.
// Otherwise the node's PV row is emptied, the node polls (step 1), and a stop
// gives the abort score of the side to move. True with *value when the node
// ends here.
inline bool search_node_enter(SearchTree& tree, i32 ply, i32 depth, i32 alpha, i32 beta,
                              i32* value) {
    Position& pos = tree.position;
    const int side = static_cast<int>(pos.side_to_move);
    tree.pv(ply)[0] = 0;
    if (ply >= MAX_PLY - 1) {
        *value = eval_evaluate(&pos, side, ply, depth, alpha, beta);
        return true;
    }
    search_node_poll(pos);
    if (search_tree_stopped(tree)) {
        *value = pos.abort_score[side];
        return true;
    }
    return false;
}

// Steps 3 and 4 of both searches: the fifty-move rule, then the bounds that
// no mate from this ply can pass. True with *value when the node ends here.
inline bool search_node_bounds(const Position& pos, int side, i32 ply, i32* alpha, i32* beta,
                               i32* value) {
    if (pos.ply - pos.last_irreversible_ply > FIFTY_MOVE_PLIES) {
        *value = DrawScore[side];
        return true;
    }
    if (ply - (MATE_SCORE - 1) > *alpha) {
        *alpha = ply - (MATE_SCORE - 1);
        if (*alpha >= *beta) {
            *value = *alpha;
            return true;
        }
    }
    if (MATE_SCORE - ply < *beta) {
        *beta = MATE_SCORE - ply;
        if (*beta <= *alpha) {
            *value = *beta;
            return true;
        }
    }
    return false;
}

// The move loop's marks on the entries it has taken: searched, or cut off.
inline constexpr i16 ORDER_SEARCHED = 0;
inline constexpr i16 ORDER_CUT_OFF = 1;
// The undo flag of a move searched with a reduction.
inline constexpr u16 UNDO_FLAG_REDUCED = 0x4000;

// A pawn move to a rank on which a pawn of the mover counts as advanced.
inline bool advanced_pawn_move(const Position& pos, int side, Move m) {
    return pos.piece_type[move_from(m)] == PAWN &&
           ADVANCED_RANK_SIDE[square_rank(move_to(m))] == side;
}

// Asked once side's move m is made (the pawn stands on its target): a pawn
// move to an advanced rank with no pawn of either colour on the square ahead.
// Such a move is never reduced.
inline bool free_advanced_pawn_move(const Position& after, int side, Move m) {
    const int to = move_to(m);
    if (after.piece_type[to] != PAWN || ADVANCED_RANK_SIDE[square_rank(to)] != side) return false;
    const int ahead = to + PAWN_STEP[side];
    return ahead < 0 || ahead > 63 || after.piece_type[ahead] != PAWN;
}

inline int move_history_index(const Position& pos, int side, Move m) {
    return history_index(side, pos.piece_type[move_from(m)], move_to(m));
}

// Whether a later move is searched one ply shallower first: a quiet move of
// poor history after more than two moves searched, neither side in check, and
// not a free pawn on an advanced rank. Asked once the move is made.
inline bool late_move_reduced(const Position& after, int side, Move m, int hindex, i32 searched,
                              bool in_check, bool gives_check) {
    return history_ratio(hindex) < static_cast<u32>(HistoryReductionThreshold) && searched > 2 &&
           !in_check && !(m & 0xf000) && !gives_check && !free_advanced_pawn_move(after, side, m);
}

// The search of a later move, made at ply + 1 with child depth d: the reduced
// scout search when asked for, the scout search at depth d unless that one
// failed low, then the full window when the score falls inside it. alpha()
// is read anew at each step, since at a split point other threads raise it.
// flags are the child flags, which lack the PV and null-window bits after the
// first move.
template <typename Alpha>
inline i32 search_later_move(SearchTree& tree, i32 ply, i32 d, i32 carry, Alpha alpha, i32 beta,
                             u32 flags, bool reduce) {
    Position& pos = tree.position;
    UndoRecord* child_top = pos.undo_top();
    const u32 scout = flags | SEARCH_FLAG_NULL_WINDOW;
    i32 a = alpha();
    i32 score = a + 1;
    if (reduce) {
        child_top->flags |= UNDO_FLAG_REDUCED;
        score = d <= 1 ? -search_quiesce(tree, ply + 1, 0, -a - 1, -a, flags)
                       : -search_alphabeta(tree, ply + 1, d - 1, carry, -a - 1, -a, scout);
        child_top->flags &= ~UNDO_FLAG_REDUCED;
    }
    if (score > alpha()) {
        a = alpha();
        score = -search_alphabeta(tree, ply + 1, d, carry, -a - 1, -a, scout);
        if (score > alpha() && score < beta) {
            if (pos.balance_shifted < 0) pos.balance_shifted = 0;
            score = -search_alphabeta(tree, ply + 1, d, carry, -beta, -score, flags | SEARCH_FLAG_PV);
        }
    }
    return score;
}

// The node's line: the move, then the child's line.
inline void copy_pv(u16* pv, const u16* child, Move m) {
    pv[0] = m;
    int i = 0;
    while ((pv[i + 1] = child[i]) != 0) ++i;
}
