// The board the readers play their moves on: the engine's own root position
// and game record, so that keys and legality are the engine's.
#include <cstring>

#include "board/board.h"
#include "board/game.h"
#include "bookmaker/bookmaker.h"

void bookmaker_init() {
    board_publish_pointers(root_position());
    game_new_startpos();
}

bool bookmaker_setup(const char* fen) {
    if (fen == nullptr) {
        game_new_startpos();
        return true;
    }
    char text[256];
    if (std::strlen(fen) >= sizeof text) return false;
    std::strcpy(text, fen);
    // Set-up leaves the board as it was, and its count alone, for a text
    // without both kings.
    game_new_startpos();
    const u32 before = BoardSetupCount;
    const int accepted = fen_parse(text);
    if (accepted != 1 || BoardSetupCount == before || chess960_castling()) {
        game_new_startpos();
        return false;
    }
    return true;
}

u64 bookmaker_position_key() {
    const Position& pos = root_position();
    return tally_position_key(pos.key_a, pos.key_b, static_cast<int>(pos.side_to_move));
}

bool bookmaker_play(Move move) {
    Position& pos = root_position();
    const int side = static_cast<int>(pos.side_to_move);
    if (move == 0 || !movegen_is_pseudo_legal(pos, side, &move) || !game_play_move(side, move))
        return false;
    game_count_ply(pos.ply, 0);
    return true;
}

void bookmaker_take_back() {
    game_take_back_move();
    game_set_side_to_move(root_position().side_to_move);
}

Move bookmaker_read_move(const char* text) {
    // Castling by name: move_from_text reads squares and piece letters only.
    char word[16];
    std::size_t n = 0;
    for (; text[n] != 0 && n + 1 < sizeof word; ++n) word[n] = text[n];
    word[n] = 0;
    while (n > 0 && std::strchr("+#!?", word[n - 1])) word[--n] = 0;
    const Position& pos = root_position();
    const int king = pos.king_square(static_cast<int>(pos.side_to_move));
    if (std::strcmp(word, "O-O") == 0 || std::strcmp(word, "0-0") == 0)
        return make_move(king, king + 2);
    if (std::strcmp(word, "O-O-O") == 0 || std::strcmp(word, "0-0-0") == 0)
        return make_move(king, king - 2);
    // Plain text: the reader takes long forms the PGN standard does not.
    if (n == 0 || n >= sizeof word - 1) return 0;
    return move_from_text(word);
}
