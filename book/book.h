// Opening book and learning: the book file read on disk with its move choice,
// book learning at the end of a game, and the position-learning file.
#pragma once

#include <cstdio>

#include "board/base.h"

// --- the book file ----------------------------------------------------------
// File: u32 record count, then 8-byte records sorted by key (unsigned,
// ascending), every number little-endian. Records are decoded field by field.
struct BookRecord {
    u32 key;   // BookKey of the position before the move
    u16 move;  // bits 0-11 from/to as in Move; 12-14 static weight / 4; 15 unused
    u16 info;  // bits 0-4 learned weight; 5 lost; 6 won; 8-15 check byte
};

inline constexpr int BOOK_HEADER_BYTES = 4;
inline constexpr int BOOK_RECORD_BYTES = 8;
// Records read around a hit: 20 before it and 19 after.
inline constexpr int BOOK_WINDOW_RECORDS = 40;
inline constexpr u16 BOOK_MOVE_SQUARES = 0x0fff;
inline constexpr u16 BOOK_INFO_WEIGHT = 0x1f;
inline constexpr u16 BOOK_INFO_LOST = 0x20;
inline constexpr u16 BOOK_INFO_WON = 0x40;
// Book Style values (OptionFlags bits 5-7).
inline constexpr u32 BOOK_STYLE_WILD = 1;
inline constexpr u32 BOOK_STYLE_WIDE = 2;
inline constexpr u32 BOOK_STYLE_VARIED = 3;
inline constexpr u32 BOOK_STYLE_TOURNAMENT = 4;
// BookStatus bits.
inline constexpr u32 BOOK_STATUS_READ_ONLY = 1;
inline constexpr u32 BOOK_STATUS_MISSING = 2;
inline constexpr int BOOK_PATH_SIZE = 128;

// HashKey word A with bit 0 replaced by the side: 1 White to move, 0 Black.
constexpr u32 book_key(u32 key_a, int side) { return (key_a & ~1u) | static_cast<u32>(side ^ 1); }
// Bits 8-15 of HashKey word B, stored in bits 8-15 of a record's info.
constexpr u32 book_check_byte(u32 key_b) { return (key_b >> 8) & 0xff; }
constexpr u32 book_record_check_byte(const BookRecord& r) { return r.info >> 8; }

void book_encode_record(const BookRecord& record, u8 out[BOOK_RECORD_BYTES]);
BookRecord book_decode_record(const u8 in[BOOK_RECORD_BYTES]);

// The open book (read-write when possible), none when null.
extern FILE* BookFile;
// Records of the open book: the file's count, clamped to the whole records it
// holds; 0 when no book is open.
extern u32 BookRecordCount;
// BOOK_STATUS_* bits; the "Book File" option clears it before each open.
extern u32 BookStatus;
// The records last read around a hit; BookWindowEnd of them are valid.
extern BookRecord BookWindow[BOOK_WINDOW_RECORDS];
extern i32 BookWindowEnd;
// The "Book File" option's path (default "V11Book2.vqz").
extern char BookPath[BOOK_PATH_SIZE];

// Closes any open book and opens path: 1 when the book is usable (OwnBook is
// then set), else 0 (OwnBook cleared, BookStatus says why).
int book_open(const char* path);
void book_close();
// Start-up: the book window and the learning array, fixed arrays, emptied.
void book_clear_tables();
// The "Book File" option: a path of at most 127 characters replaces BookPath
// and is opened; 0 when the value is too long (nothing changes).
int book_select_file(const char* value);
// "READ ONLY BOOK - NO LEARNING", "NO BOOK FOUND" or "Loaded OK".
const char* book_status_text();
// The "Book Status" and "Book Positions" option lines of the "uci" reply.
void book_print_status();

// Finds the records of key. move 0: *record is the first record of the key in
// the window. Otherwise the record whose check byte equals key_b's and whose
// from/to squares equal move's. *index is the record's index in the file.
int book_find(u32 key, u32 key_b, Move move, u32* index, BookRecord** record);

// The book's move for side in the root Position out of the root move list
// [first, end), chosen by Book Style; 0 for none. The move is the list's
// entry, with its check bit set when it gives check.
Move book_choose_move(int side, u32 option_word, MoveEntry* first, MoveEntry* end);

// --- book learning -----------------------------------------------------------
// Game results of the game-end path: 0 none, 1 draw, 2 White won, 3 Black won.
inline constexpr int GAME_RESULT_NONE = 0;
inline constexpr int GAME_RESULT_DRAW = 1;
inline constexpr int GAME_RESULT_WHITE_WON = 2;
inline constexpr int GAME_RESULT_BLACK_WON = 3;
// Learning values handed to the book: (delta + 64) | outcome << 8.
inline constexpr u32 LEARN_DELTA_ZERO = 64;
inline constexpr u32 LEARN_OUTCOME_LOST = 1;
inline constexpr u32 LEARN_OUTCOME_WON = 2;

// At the end of a game: adjusts the learned weights of the engine's book moves
// of the game from the result and the scores after the book, then forgets
// which moves were book moves, so that a game is learned from once.
void book_learn_game(int engine_side, int result);
// Adjusts the record of move in the position of book key key; returns the
// delta for the engine's previous book move.
i32 book_learn_update(u32 key, u32 key_b, u32 value, Move move);
// Clears the book-move marks of the whole game record. For a game end that
// does not call book_learn_game: marks of an earlier game must never make
// moves of a later one count as the engine's book moves.
void book_forget_game();

// --- the position-learning file -------------------------------------------------
// LEARN_FILE_NAME: a u32 magic, then 16-byte records, every field in the
// program's byte order (little-endian tolvan-sp, big-endian tolvan-mp).
struct LearnRecord {
    u32 key_a;
    u32 key_b;
    u16 move;
    i16 score;     // plain score units
    u16 priority;  // the entry's extra word: lower values are kept longer
    u16 flags;     // 0-7 TtEntry flag byte, 8-13 depth, 14 side to move, 15 learned
};

inline constexpr u32 LEARN_FILE_MAGIC = 0x4a85f354u;
inline constexpr int LEARN_MAX_RECORDS = 4096;
inline constexpr int LEARN_HEADER_BYTES = 4;
inline constexpr int LEARN_RECORD_BYTES = 16;
inline constexpr u16 LEARN_FLAG_SIDE = 0x4000;

void learn_encode_record(const LearnRecord& record, u8 out[LEARN_RECORD_BYTES]);
LearnRecord learn_decode_record(const u8 in[LEARN_RECORD_BYTES]);

// The file's records and the table's learned entries merged into them.
extern LearnRecord LearnArray[LEARN_MAX_RECORDS];
extern u32 LearnCount;

struct TtEntry;
// Reads the learning file and stores its entries in the transposition table.
void learn_load_positions();
// Merges the table's learned entries into the file's records and replaces
// the file with them.
void learn_save_positions();
void learn_merge_entry(int side, const TtEntry* entry);
// Saves when Position Learning is on and something new was learned: at
// shutdown and before a Hash resize frees the table.
void learn_save_if_dirty();
