// Stand-ins for board functions that are not built yet; each goes when its
// real implementation lands.
#include "board/board.h"
#include "board/game.h"

int movegen_is_pseudo_legal(const Position& pos, int side, Move* move) {
    int from = move_from(*move), to = move_to(*move);
    return pos.piece_colour[from] == side && pos.piece_colour[to] != side;
}

void board_make_move(Position&, Move) {}
void board_unmake_move(Position&) {}
int game_count_repetitions(const Position&) { return 0; }

// Coordinate form only, enough for the UCI output.
const char* move_to_text(Move m, u32 flags) {
    static char text[16];
    if (m == 0) return "        ";
    int n = 0;
    for (int s : {move_from(m), move_to(m)}) {
        text[n++] = static_cast<char>('a' + square_file(s));
        text[n++] = static_cast<char>('1' + square_rank(s));
    }
    static constexpr char PROMOTION_LETTER[8] = {0, 0, 'q', 'n', 0, 0, 'r', 'b'};
    if (move_is_promotion(m)) text[n++] = PROMOTION_LETTER[move_kind(m)];
    if (flags & 0x8000) text[n++] = ' ';
    text[n] = 0;
    return text;
}
