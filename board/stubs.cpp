// Stand-ins for board functions that are not built yet; each goes when its
// real implementation lands.
#include "board/board.h"
#include "board/game.h"

int movegen_is_pseudo_legal(const Position& pos, int side, Move* move) {
    int from = move_from(*move), to = move_to(*move);
    return pos.piece_colour[from] == side && pos.piece_colour[to] != side;
}

GameMoveRecord GameRecord[GAME_RECORD_PLIES];
i32 GamePly = 1;

void board_make_move(Position&, Move) {}
void board_unmake_move(Position&) {}
int game_count_repetitions(const Position&) { return 0; }
