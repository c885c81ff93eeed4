// The game record: one record per game ply with the move, its undo data and
// what the search, the time control and book learning wrote for it.
#pragma once

#include "board/base.h"

inline constexpr int GAME_RECORD_PLIES = 400;

// search_flags bits.
inline constexpr u16 GAME_FLAG_SEARCHED = 0x10;  // the engine searched the move and scored it
inline constexpr u16 GAME_FLAG_BOOK = 0x2000;    // the move came from the book

struct GameMoveRecord {
    u16 move;  // check bit included; record 1 holds the placeholder 1
    u16 captured_bit;
    u8 captured_type;
    u8 side;  // the side that made the move
    u8 target_moved_count;
    u8 ep_before;
    u16 last_irreversible_before;
    u16 check_word;  // 0x8000 the side to move after the move is in check
    u32 key_a_before;
    u32 key_b_before;
    i16 score;
    u16 search_flags;
    u16 san_depth;   // bits 0-4 SAN word, 10-15 search depth
    u16 learn_value; // book learning
    u32 clock_ms;    // the mover's cumulative thinking time
};

// Indexed by game ply; record GamePly holds the last move played.
extern GameMoveRecord GameRecord[GAME_RECORD_PLIES];
extern i32 GamePly;

// Earlier occurrences of the Position's key in the game, same side to move.
int game_count_repetitions(const Position& pos);
