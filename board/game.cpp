// The game record and the game-level counters.
#include "board/game.h"

GameMoveRecord GameRecord[GAME_RECORD_PLIES];
GameMoveRecord* CurrentMoveRecord = &GameRecord[1];
i32 GamePly = 1;
i32 GamePlyCount = 1;
u64 NodesBySide[2] = {0, 0};

u32 SideToMove = WHITE;
u32 EngineSide = BLACK;
u32 OpponentSide = WHITE;
i32 GamePlyBase = 0;
u8 GameFromSetup = 0;
u8 GameEpSquare = 0;

void game_reset_ply_counters() {
    GamePly = 1;
    GamePlyCount = 1;
    NodesBySide[WHITE] = NodesBySide[BLACK] = 0;
}

void game_publish_counters(i32 ply, int ep_square) {
    GamePly = ply;
    GameEpSquare = static_cast<u8>(ep_square);
}
