// Perft: legal leaf counts with the engine's own generator and make/unmake.
// Shared by the perft tool, the benchmarks and the tests.
#pragma once

#include "board/board.h"

// Leaves `depth` plies below the side to move; the root's list is the one of
// search ply `search_ply` (root 1), and depth + search_ply stays below MAX_PLY.
inline u64 perft_count(SearchTree& tree, int depth, int search_ply) {
    Position& pos = tree.position;
    int n = movegen_all(tree, static_cast<int>(pos.side_to_move), search_ply, 0);
    const MoveEntry* list = tree.movelist(search_ply);
    u64 total = 0;
    for (int i = 0; i < n; ++i) {
        board_make_move(pos, list[i].move);
        if (!board_king_left_attacked(pos, static_cast<int>(pos.side_to_move) ^ 1))
            total += depth > 1 ? perft_count(tree, depth - 1, search_ply + 1) : 1;
        board_unmake_move(pos);
    }
    return total;
}
