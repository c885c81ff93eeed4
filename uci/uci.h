// The front end: program entry, console input, the command handler, the
// engine's start-up and shutdown, the strength limit, and the game's end.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>

#include "board/base.h"
#include "platform/console.h"
#include "platform/fatal.h"

// The command line being handled; also holds a line kept while a search stops.
inline constexpr int INPUT_LINE_SIZE = 4096;
extern char InputLine[INPUT_LINE_SIZE];
// 1: InputLine holds a command refused as busy; the reader replays it next.
extern u32 PendingLine;
// Set by "quit"; ends the main loop.
extern u16 QuitFlag;
extern const char* EngineName;

int uci_main(int argc, char** argv);
int io_input_ready();
void io_process_input();
int uci_match_keyword(char** cursor, const char* word);

// --- the command handler ------------------------------------------------------
// 2 after the first "uci"; before it only "uci" and "quit" act.
extern u32 UciState;
// 1 after "ucinewgame", 0 after every "position".
extern u32 NewGameFlag;
// Argument text of the last "position" command.
extern char LastPositionText[INPUT_LINE_SIZE];
// FEN text of the last "position fen" (for the PGN FEN tag), at most 95 characters.
inline constexpr int SETUP_FEN_SIZE = 96;
extern char SetUpFenText[SETUP_FEN_SIZE];

// 0 not recognised (a reply was printed) or empty, 1 handled, 2 busy.
int uci_handle_command(char* line);
// Runs one search for "go" (mode 4) or "go ponder" (mode 6) with the side's
// time budget; returns what search_root returns, after "bestmove".
u32 uci_start_search(u8 side, u8 mode);
// atoi at the cursor with the result held within the i32 range: blanks,
// optional sign, digits; no digits gives 0.
i32 uci_parse_number(const char* text);

// --- set-up ----------------------------------------------------------------------
// The board's set-up (fen_parse, game_new_startpos) followed, when a set-up
// ran, by what a new game makes the rest of the engine forget: the search's
// state, the evaluation's development counts, the Chess960 bit of the option
// words; a new game also clears the time controls. Same results as the board's.
int engine_setup_fen(char* text);
void engine_new_game();

// --- start-up and shutdown --------------------------------------------------------
// The console's reader and the book as the search reaches them
// (search_install_hooks); the first step of engine_init.
void engine_install_hooks();
// Returns the hash size obtained in KB, 0 when start-up failed.
u32 engine_init(u32 hash_kb);
// Buffers, tablebases, seed (0 keeps the built-in one), board pointers: 1/0.
int engine_alloc_tables(u32 seed);
// all = 0 frees the hash tables only; otherwise everything (saving the
// learning file first when it has news). Returns 1.
int engine_free_tables(int all);
void engine_shutdown();
// The program's folder becomes the working directory; unchanged when unknown.
void io_chdir_to_bundle_dir();
// The hash size in KB that start-up or the last resize obtained.
extern u32 HashKbHeld;
// hash_alloc, and the learned positions loaded into the new table when
// position learning is on.
u32 engine_hash_alloc(u32 kb);
// The "Hash" option: the learning saved first, then the request and smaller
// sizes (hash_fallback_size) until one is obtained: its size, 0 for none.
u32 engine_resize_hash(u32 kb);
// Start-up's hash allocation: the request, then the largest power of two not
// above it, then smaller fractions, until one succeeds (its size) or the
// sizes run out (0). alloc is engine_hash_alloc outside tests.
using HashAllocFunction = u32 (*)(u32 kb);
u32 engine_alloc_hash(u32 hash_kb, HashAllocFunction alloc);

// --- strength limit and speed measurement -------------------------------------------
// The "UCI_Elo" value and its range, set by the speed measurement.
extern i32 UciElo;
extern i32 UciEloMin;
extern i32 UciEloMax;
i32 strength_elo_from_rate(u32 rate);
u32 strength_rate_from_elo(i32 elo);
// The silent two-second search of the start position that measures the node
// rate; set_elo also fixes the UCI_Elo range.
void engine_calibrate(int set_elo);

// --- game end, autosave and fatal exits ---------------------------------------------
// Bit 24 of AutoSaveFlags: the "AutoSave PGN" option.
inline constexpr u32 AUTOSAVE_PGN = 0x1000000;
extern u32 AutoSaveFlags;
// Game ends in this run, written or not (the Round tag).
extern u32 AutoSaveGameCount;
// Ends the current game: result from the engine's last score, book learning,
// and the autosave when it is on. Returns 1.
int pgn_autosave_game();
// GamePlyBase right after the last set-up; a later difference means the
// game record dropped its oldest plies.
extern i32 SetUpPlyBase;
// Set once start-up has made the first game: a fatal exit before it saves none.
extern bool EngineStarted;
// Writes one game: tags, the settings comment, the moves with clock and score
// comments, the result. engine_side 0 the engine played White, else Black;
// result 0 "*", 1 "1/2-1/2", 2 "1-0", 3 "0-1". Returns 1.
int pgn_write_game(std::FILE* f, const char* event, int engine_side, int round, int result);
// The local date of a time as "yyyy.mm.dd"; "????.??.??" when it cannot be had.
void pgn_date_text(std::time_t now, char* out, std::size_t size);
// The root Position as FEN text (rook files for Chess960 rights).
void pgn_position_fen(const Position& pos, char* out, std::size_t size);
// Fatal exits: util_fatal_exit and its kin (platform/fatal.h), defined with
// the game end they save.
