// The entry shared by the alpha-beta and quiescence nodes.
#pragma once

#include "board/board.h"
#include "eval/eval.h"
#include "search/search.h"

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
