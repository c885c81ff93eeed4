// A small fixed-depth driver over the node searches, for tests and benchmarks:
// sets a position up, then deepens iteratively over the root moves with a
// full window, as a plain principal-variation search would.
#pragma once

#include <cstring>

#include "board/board.h"
#include "board/game.h"
#include "eval/eval.h"
#include "search/hash.h"
#include "search/history.h"
#include "search/ordering.h"
#include "search/search.h"
#include "search/settings.h"
#include "uci/uci.h"

struct DriverResult {
    i32 score;
    Move move;
    u64 nodes;
};

// Sets the FEN up on the root position and makes the search state neutral:
// a cleared table, no draw value, no stop, no poll during the search.
inline bool driver_setup(const char* fen) {
    char text[256];
    std::strncpy(text, fen, sizeof text - 1);
    text[sizeof text - 1] = 0;
    if (!engine_setup_fen(text)) return false;
    game_init_root_undo();
    search_settings_reset();
    search_settings_set_flags(OPTION_DEFAULTS);
    if (HashSizeKb == 0) engine_hash_alloc(4096);
    hash_clear(1);
    Position& pos = root_position();
    SearchRootPly = static_cast<u32>(pos.ply);
    DrawScore[0] = DrawScore[1] = 0;
    RootMaterial[0] = pos.material[0];
    RootMaterial[1] = pos.material[1];
    HistoryReductionThreshold = 160;
    RootResultFlags = 0;
    // What the root search sets for the evaluation at every search.
    SwindleActive = 0;
    SearchTablebaseMen = 0;
    StyleSide = 0;
    for (int s = 0; s < 2; ++s) {
        StyleShifts.hanging[s] = 6;
        StyleShifts.threat[s] = 5;
        LazyMarginMax[s] = 100;
        LazyMarginMin[s] = -100;
    }
    eval_prepare_root();
    search_clear_stop();
    // No poll: the clock and the input stay out of the test.
    NodeCountdown = 1 << 30;
    return true;
}

// Deepens from 1 to depth; every iteration searches all root moves, the best
// so far first with the PV flag, the rest with a null window first.
inline DriverResult driver_search(int depth) {
    SearchTree& tree = root_tree();
    Position& pos = tree.position;
    const int side = static_cast<int>(pos.side_to_move);
    hash_advance_generation();
    TransTable.written_count = 31;
    search_set_node_count(0);
    NodeCountdown = 1 << 30;
    tree.movelist_index[1] = 0;
    bool in_check = (pos.undo_top()->flags & UNDO_FLAG_CHECK) != 0;
    u32 info = 0;
    int count = in_check ? search_generate_evasions(tree, side, 1, 1, &info) : search_generate_all(tree, side, 1, 0);
    MoveEntry* moves = tree.movelist(1);
    Move best_move = 0;
    i32 best_score = -SCORE_INFINITE;
    for (int d = 1; d <= depth; ++d) {
        IterationDepth = d;
        i32 alpha = -SCORE_INFINITE;
        Move iteration_best = 0;
        // The best move of the last iteration goes first.
        for (int i = 0; i < count; ++i)
            if (moves[i].move == best_move) std::swap(moves[0], moves[i]);
        for (int i = 0; i < count; ++i) {
            Move m = moves[i].move;
            search_count_node(pos);
            board_make_move(pos, m);
            if (board_king_left_attacked(pos, side)) {
                board_unmake_move(pos);
                continue;
            }
            pos.abort_score[side] = 0;
            pos.abort_score[side ^ 1] = 0;
            i32 score;
            if (iteration_best == 0) {
                score = d > 1 ? -search_alphabeta(tree, 2, d - 1, 0, -SCORE_INFINITE, -alpha,
                                                  SEARCH_FLAG_PV ^ SEARCH_FLAG_NULL_WINDOW)
                              : -search_quiesce(tree, 2, 0, -SCORE_INFINITE, -alpha, SEARCH_FLAG_PV);
            } else {
                score = d > 1 ? -search_alphabeta(tree, 2, d - 1, 0, -alpha - 1, -alpha,
                                                  SEARCH_FLAG_NULL_WINDOW)
                              : -search_quiesce(tree, 2, 0, -alpha - 1, -alpha, 0);
                if (score > alpha)
                    score = d > 1 ? -search_alphabeta(tree, 2, d - 1, 0, -SCORE_INFINITE, -alpha,
                                                      SEARCH_FLAG_PV)
                                  : -search_quiesce(tree, 2, 0, -SCORE_INFINITE, -alpha,
                                                    SEARCH_FLAG_PV);
            }
            board_unmake_move(pos);
            if (iteration_best == 0 || score > alpha) {
                alpha = score;
                iteration_best = m;
            }
        }
        best_move = iteration_best;
        best_score = alpha;
    }
    IterationDepth = 0;
    return {best_score, best_move, search_node_count()};
}
