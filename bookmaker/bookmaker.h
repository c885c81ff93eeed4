// tolvan-book: makes the engine's opening book from Polyglot books or PGN
// games. The moves of each position are tallied under the engine's own keys,
// weighed, and written as the sorted records the engine reads.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "board/base.h"
#include "book/book.h"

// --- options and counts -------------------------------------------------------
inline constexpr int BOOKMAKER_DEFAULT_MAX_PLY = 24;
inline constexpr int BOOKMAKER_MAX_PLY_LIMIT = 1000;
inline constexpr u32 BOOKMAKER_DEFAULT_MIN_GAMES = 3;
inline constexpr u32 BOOKMAKER_MIN_GAMES_LIMIT = 1000000000;
// The engine sees every record of a position with at most this many.
inline constexpr int BOOKMAKER_MOVES_PER_POSITION = 20;
// A Polyglot walk follows lines this deep at most: the game record the
// walk plays on holds 400 plies.
inline constexpr int BOOKMAKER_WALK_DEPTH_LIMIT = 380;

struct BookMakeOptions {
    int max_ply = 0;      // plies of moves taken from the start; 0 none (Polyglot only)
    u32 min_games = BOOKMAKER_DEFAULT_MIN_GAMES;  // PGN: games that must have played a move
    FILE* messages = stderr;                     // bad moves and progress
    bool progress = false;                       // progress lines, about one a second
};

struct BookMakeStats {
    u64 games_read = 0;        // PGN games that gave at least one move
    u64 games_skipped = 0;     // games that gave none (bad FEN, a variant, a bad first move)
    u64 moves_skipped = 0;     // unreadable or illegal moves
    u64 entries_read = 0;      // Polyglot entries in the files
    u64 positions_walked = 0;  // Polyglot positions reached from the start
    u64 too_deep = 0;          // Polyglot positions past BOOKMAKER_WALK_DEPTH_LIMIT, not followed
    u64 positions = 0;         // positions in the book written
    u64 records = 0;
    u64 moves_cut = 0;  // moves beyond BOOKMAKER_MOVES_PER_POSITION of a position
    u64 moves_below_min_games = 0;
    u64 messages_shown = 0;
};

// --- input files --------------------------------------------------------------
enum class BookSource { Polyglot, Pgn };

// One input file, opened once. Its kind comes from its name, else from its
// first bytes. A pipe, a FIFO or a process substitution cannot be opened
// twice: it stays open and the bytes read to tell its kind are read again
// first, so that it gives the book its file would. A regular file is closed
// once its kind is known and opened again to be read, so that a run over
// thousands of files holds one at a time.
class BookInput {
public:
    BookInput() = default;
    // Over a stream already open (tests, fuzzing); it stays the caller's.
    BookInput(FILE* stream, std::string name);
    BookInput(BookInput&& other) noexcept;
    BookInput& operator=(BookInput&&) = delete;
    ~BookInput();

    // False with the system's reason when the file cannot be read.
    bool open(const std::string& path, std::string* error);
    const std::string& name() const { return name_; }
    BookSource kind() const { return kind_; }
    // The same file as the one at path, by device and inode: false when
    // path names none.
    bool same_file_as(const std::string& path) const;

    // The file's bytes from its first: up to n, 0 at its end or on an error.
    std::size_t read(u8* out, std::size_t n);
    // The system's reason for a failed read, else null.
    const char* failure() const;

private:
    std::string name_;
    BookSource kind_ = BookSource::Polyglot;
    FILE* stream_ = nullptr;
    bool owned_ = false;
    bool reopen_ = false;  // a regular file closed after its kind was read
    u64 device_ = 0, inode_ = 0;
    bool identified_ = false;  // device_ and inode_ hold the file's
    std::vector<u8> head_;     // read to tell the kind, given back first
    std::size_t head_at_ = 0;
    int failure_ = 0;  // errno of a failed read
};

// Opens every file; false with a message for one that cannot be read.
bool bookmaker_open_inputs(const std::vector<std::string>& paths, std::vector<BookInput>& inputs,
                           std::string* error);

// --- the tally --------------------------------------------------------------------
// One move of one position. The position is BookKey << 32 | HashKey word B,
// so that two positions part only where the engine's keys do. 20 bytes: the
// tally of a large PGN file holds millions of them.
struct TallyEntry {
    u32 key;     // BookKey
    u32 key_b;   // HashKey word B
    u32 weight;  // Polyglot weights added, or PGN points (2 a win, 1 a draw)
    u32 games;   // PGN games that played the move
    u16 move;    // from/to squares as in Move; 0 marks an empty slot
    u16 unused;
    u64 position() const { return u64{key} << 32 | key_b; }
    bool used() const { return move != 0; }
};
static_assert(sizeof(TallyEntry) == 20);

// Open addressing on (position, move), at most three quarters full; grows
// by doubling.
class MoveTally {
public:
    MoveTally();
    // Adds weight to the move of a position, and one game when game is set
    // (the reader counts a game once however often it plays the move there).
    void add(u64 position, u16 move, u32 weight, bool game);
    // The larger of the two weights: one engine position and move reached
    // from two Polyglot positions (or promotions) counts once.
    void keep_larger(u64 position, u16 move, u32 weight);
    const TallyEntry* find(u64 position, u16 move) const;
    std::size_t size() const { return count_; }
    const std::vector<TallyEntry>& slots() const { return slots_; }

private:
    std::size_t probe(u64 position, u16 move) const;
    TallyEntry* slot_for(u64 position, u16 move);
    void grow();
    std::vector<TallyEntry> slots_;
    std::size_t count_ = 0;
};

u64 tally_position_key(u32 key_a, u32 key_b, int side);

// --- the board ----------------------------------------------------------------------
// Once, before any other call: the board's tables and the start position.
void bookmaker_init();
// Sets up the start position, or the FEN when given: false when rejected
// (also a Chess960 set-up, whose keys the book does not use).
bool bookmaker_setup(const char* fen);
// The root Position's tally key.
u64 bookmaker_position_key();
// Plays a move of the side to move: false when it is not legal.
bool bookmaker_play(Move move);
void bookmaker_take_back();
// SAN, with "O-O" and "0-0" forms, or coordinates: the move, or 0 when the
// text names no legal move.
Move bookmaker_read_move(const char* text);

// --- Polyglot books -------------------------------------------------------------------
// The format's key of the root Position: pieces, castling rights, the
// en-passant file when a pawn of the side to move can take, White to move.
u64 polyglot_key();
// The key after a pseudo-legal move of the root Position, without making it.
u64 polyglot_key_after(u64 key, Move move);
// A Polyglot move word on the root Position as the engine's move (castling
// as the king two squares along the back rank); 0 when it cannot be one.
Move polyglot_move(u16 word);

struct PolyglotEntry {
    u64 key;
    u16 move;
    u32 weight;  // the files' weights of the same position and move added
};
// Reads the books and merges them: sorted by key and move, the weights of
// the same position and move added. False with a message for a file that is
// no Polyglot book (its size, or keys out of order).
bool polyglot_read_books(std::vector<BookInput>& inputs, std::vector<PolyglotEntry>& entries, BookMakeStats& stats,
                         std::string* error);
bool polyglot_read_books(const std::vector<std::string>& files, std::vector<PolyglotEntry>& entries,
                         BookMakeStats& stats, std::string* error);
std::span<const PolyglotEntry> polyglot_entries_of(const std::vector<PolyglotEntry>& entries, u64 key);

// Reads the books, merges them (weights of the same position and move add)
// and walks from the start position through their moves: every position
// reached within options.max_ply plies (when not 0), each with its moves.
bool bookmaker_read_polyglot(std::vector<BookInput>& inputs, const BookMakeOptions& options, MoveTally& tally,
                             BookMakeStats& stats, std::string* error);
bool bookmaker_read_polyglot(const std::vector<std::string>& files, const BookMakeOptions& options,
                             MoveTally& tally, BookMakeStats& stats, std::string* error);

// --- PGN games -------------------------------------------------------------------------
// Reads the games of the files: each position of a game within
// options.max_ply plies with the move played from it.
bool bookmaker_read_pgn(std::vector<BookInput>& inputs, const BookMakeOptions& options, MoveTally& tally,
                        BookMakeStats& stats, std::string* error);
bool bookmaker_read_pgn(const std::vector<std::string>& files, const BookMakeOptions& options,
                        MoveTally& tally, BookMakeStats& stats, std::string* error);
// The same from an open stream; name is used in messages.
void bookmaker_read_pgn_stream(FILE* in, const char* name, const BookMakeOptions& options,
                               MoveTally& tally, BookMakeStats& stats);

// --- the book ----------------------------------------------------------------------------
// Static value v of a move of weight w where the first (heaviest) move of its
// position weighs first: 7 for the first, one step down for each halving,
// at least 1; 0 for weight 0 (the first PGN move keeps its 7).
int bookmaker_weight_value(u64 w, u64 first, BookSource source);
// The records of the book, sorted as the engine reads them: per position at
// most BOOKMAKER_MOVES_PER_POSITION moves (the heaviest), PGN moves only when
// min_games games played them.
std::vector<BookRecord> bookmaker_build_records(const MoveTally& tally, BookSource source, u32 min_games,
                                                BookMakeStats& stats);
// Writes the book to a temporary file beside path and renames it into place.
bool bookmaker_write_book(const std::string& path, const std::vector<BookRecord>& records,
                          std::string* error);
