// The end of a game: the result judged from the engine's own last score, and
// book learning over the engine's book moves.
#include "board/game.h"
#include "book/book.h"
#include "uci/uci.h"

u32 AutoSaveFlags = 0;
u32 AutoSaveGameCount = 0;

namespace {
// Engine scores (White's view) beyond these decide the result; within the
// inner band the game counts as drawn.
constexpr i32 WIN_SCORE = 256;
constexpr i32 DRAW_SCORE = 95;
constexpr int NO_SIDE = 2;
}  // namespace

int pgn_autosave_game() {
    int side = NO_SIDE;
    int result = GAME_RESULT_NONE;
    // After a search the engine's move stays recorded after the current one,
    // even once it has been taken back.
    const i32 current = GamePly >= 0 && GamePly < GAME_RECORD_PLIES - 1 ? GamePly : 0;
    const GameMoveRecord& next = GameRecord[current + 1];
    const GameMoveRecord& now = GameRecord[current];
    if (next.search_flags & GAME_FLAG_SEARCHED) {
        side = next.side & 1;
        i32 s = side == BLACK ? -next.score : next.score;
        if (s > WIN_SCORE) result = GAME_RESULT_WHITE_WON;
        else if (s < -WIN_SCORE) result = GAME_RESULT_BLACK_WON;
        else if (s >= -DRAW_SCORE && s <= DRAW_SCORE) result = GAME_RESULT_DRAW;
        book_learn_game(side, result);
    } else if (now.search_flags & GAME_FLAG_SEARCHED) {
        side = now.side & 1;
        book_learn_game(side, GAME_RESULT_NONE);
    } else {
        // No learning: the book marks of this game must not count in the next.
        book_forget_game();
    }
    AutoSaveGameCount += 1;
    return 1;
}
