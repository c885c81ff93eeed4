// Integer aliases, shared limits and the names that tell the two builds apart.
// Every subsystem includes this first; it pulls in nothing of the engine.
#pragma once

#include <cstdint>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

// A set of one side's piece slots (bit i = slot i), 16 bits used.
using PieceSet = u32;
// bits 0-5 to, 6-11 from, 12-14 kind, 15 gives check; 0 = no move.
using Move = u16;

inline constexpr int WHITE = 0;
inline constexpr int BLACK = 1;
inline constexpr int NO_COLOUR = 2;  // colour of an empty square

inline constexpr int NO_PIECE = 0;
inline constexpr int PAWN = 1;
inline constexpr int KNIGHT = 2;
inline constexpr int BISHOP = 3;
inline constexpr int ROOK = 4;
inline constexpr int QUEEN = 5;
inline constexpr int KING = 6;

inline constexpr u8 NO_SQUARE = 255;

// Plies a search instance holds; the root Position is ply 1.
inline constexpr int MAX_PLY = 64;
// Iterations never go deeper than this.
inline constexpr int MAX_DEPTH = 62;
// Undo records on a Position: 0 scratch, 1 the last game move, 2.. the search path.
inline constexpr int UNDO_RECORDS = 64;
// Longest pseudo-legal list any position can produce, with room to spare
// (218 legal moves is the known maximum); each ply may use this much.
inline constexpr int MAX_MOVES = 384;
// Enough for a full list at every ply of the deepest path.
inline constexpr int MOVE_STORE_SIZE = MAX_PLY * MAX_MOVES;
// Triangular PV storage: ply p owns 64 - p moves.
inline constexpr int PV_STORE_SIZE = 2048;

inline constexpr i32 MATE_SCORE = 8192;
// Scores beyond +-MATE_BOUND are mates.
inline constexpr i32 MATE_BOUND = 7800;

// The two programs are one source set; TOLVAN_MP selects the parallel build.
#ifdef TOLVAN_MP
inline constexpr bool MULTI_PROCESSOR = true;
inline constexpr int SEARCH_INSTANCES = 72;
inline constexpr const char* ENGINE_NAME_TEXT = "TOLVAN 11.2 MP";
inline constexpr const char* LEARN_FILE_NAME = "Tolvan11.2MP.lrn";
inline constexpr const char* AUTOSAVE_PGN_FILE = "V11MPAutoSave.pgn";
#else
inline constexpr bool MULTI_PROCESSOR = false;
inline constexpr int SEARCH_INSTANCES = 1;
inline constexpr const char* ENGINE_NAME_TEXT = "TOLVAN 11.2 SP";
inline constexpr const char* LEARN_FILE_NAME = "Tolvan11.2SP.lrn";
inline constexpr const char* AUTOSAVE_PGN_FILE = "V11SPAutoSave.pgn";
#endif

inline constexpr const char* AUTHOR_NAME = "Quorvane";

struct Position;
struct SearchTree;
struct AttackEntry;
struct UndoRecord;
struct MoveEntry;
