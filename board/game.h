// The game record (one record per game ply of the game in progress) and the
// game-level values that set-up and the front end share.
#pragma once

#include "board/base.h"

// search_flags bits.
inline constexpr u16 GAME_FLAG_SEARCHED = 0x10;  // the engine searched the move and scored it
inline constexpr u16 GAME_FLAG_BOOK = 0x2000;    // the move came from the book

// One game ply: the move that led to it with its undo data, and what the time
// control, the search and book learning note about it later.
struct GameMoveRecord {
    u16 move;  // bit 15 set when it gave check; record 1 holds the placeholder 1
    u16 captured_bit;
    u8 captured_type;
    u8 side;  // the side that made the move
    u8 target_moved_count;
    u8 ep_before;
    u16 last_irreversible_before;
    u16 check_word;  // 0x8000 when the side to move after the move is in check
    u32 key_a_before;
    u32 key_b_before;
    i16 score;
    u16 search_flags;  // 0x10 searched, 0x20 exact, 0x80 decided, 0xf00 result, 0x2000 book
    u16 san_depth;     // bits 0-4 SAN word, 10-15 search depth
    u16 learn_value;
    u32 clock_ms;  // the mover's cumulative thinking time up to and including this move
};

// What game_record_get hands out for one ply.
struct GameRecordSnapshot {
    i32 move_time_ms;
    i32 mover_clock_ms;
    i32 other_clock_ms;
    u16 move;
    i16 score;
    u16 search_flags;
    u16 san_depth;
    u8 side;
};

inline constexpr int GAME_RECORD_PLIES = 400;
// Indexed by game ply; record 1 stands for the start position, record 0 is
// its (empty) predecessor.
extern GameMoveRecord GameRecord[GAME_RECORD_PLIES];
// The record of the last move played; its index equals the root ply.
extern GameMoveRecord* CurrentMoveRecord;
extern i32 GamePly;       // index of the current record
extern i32 GamePlyCount;  // plies of the game so far, 1 after a reset
extern u64 NodesBySide[2];

// Game-level values written by set-up and the front end.
extern u32 SideToMove;
extern u32 EngineSide;
extern u32 OpponentSide;
// 2 x starting move number - 2, + 1 when Black moved first.
extern i32 GamePlyBase;
// 1 after a set-up from FEN text (also a rejected one), 0 after a new game.
extern u8 GameFromSetup;
// Copy of the root en-passant square, for the move reader.
extern u8 GameEpSquare;
// Game ply of the last book move: -1 none in this game, -2 one from before the
// oldest kept record. Set-up and the record's rebase keep it; the book, the
// search and the front end set it through game_set_last_book_ply.
extern i32 LastBookPly;
inline void game_set_last_book_ply(i32 ply) { LastBookPly = ply; }

// The game-level values change only through these. A ply of the game
// counted: the mover's nodes added, the other side to move.
void game_count_ply(i32 ply, u64 nodes);
// The side to move of the game (the root Position's, or the other one).
void game_set_side_to_move(u32 side);
// The side the engine plays; the opponent is the other one.
void game_set_engine_side(u32 side);

// Earlier occurrences of the Position's key in the game, same side to move.
int game_count_repetitions(const Position& pos);

void game_reset_ply_counters();
void game_publish_counters(i32 ply, int ep_square);

// Above this root ply the record is rebased (see game.cpp).
inline constexpr i32 GAME_REBASE_PLY = 397;

// Plays a game move on the root Position: 1, or 0 when it leaves the mover's
// king attacked (nothing changes then). Move 0 replays the next record.
int game_play_move(int side, Move move);
// Takes back the move of the current record; the record keeps its contents.
void game_take_back_move();
// Notes what the time control and the search learnt about the move of ply.
void game_record_set(i32 ply, u32 time_ms, u16 flags, i32 score, i32 depth);
// The notes of one record, written by the search, the time control, book
// learning and the front end; the caller keeps ply inside the record.
void game_record_add_flags(i32 ply, u16 flags);
void game_record_clear_flags(i32 ply, u16 flags);
void game_record_set_clock(i32 ply, u32 ms);
void game_record_set_learn_value(i32 ply, u16 value);
// The same over every record: flags cleared, or every note (score, flags,
// learning value, clock, depth) forgotten while the moves stay.
void game_records_clear_flags(u16 flags);
void game_records_forget_notes();
// At every search start: the last game move becomes undo record 1.
void game_init_root_undo();
// Copies between the top undo record and the current game record; the second
// makes undo record 0 the top, the record a take-back pops.
void game_record_from_undo();
void game_record_to_undo();
// Times, clocks and search notes of a ply (overwritten by the next call).
const GameRecordSnapshot& game_record_get(i32 ply);
// 1 when the Position repeats one of the search path (on the undo stack, down
// to the game ply search_root_ply) or of the game.
int game_is_repetition(const Position& pos, i32 search_root_ply);
