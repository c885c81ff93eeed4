// Chess over a short list of men for the tablebase generator: attacks, legal
// moves, and moves taken back. Its own small code, so that the tables do not
// rest on the engine's move generator. No castling, no fifty-move rule; en
// passant only where both sides have pawns.
#pragma once

#include <array>

#include "board/base.h"

inline constexpr int GEN_MAX_MEN = 5;
inline constexpr u8 GEN_GONE = 255;  // square of a captured man

// The men of a table: 0 the White king, 1 the Black king, then White's men
// and Black's men, each side queen first and pawns last (the table name's
// order). Types are the engine's (PAWN .. KING).
struct GenMen {
    int count = 0;
    std::array<u8, GEN_MAX_MEN> colour{}, type{};
    bool en_passant = false;  // both sides have pawns
};

// One position of a table. ep: the square a pawn of the side not to move has
// just passed with a double step, set only when a pawn of the side to move
// stands beside it (as the engine sets it); 0 none.
struct GenPos {
    std::array<u8, GEN_MAX_MEN> sq{};
    u8 side = 0;
    u8 ep = 0;
};

// A legal move as the generator needs it: which man, where, and whether it
// leaves the table (a capture, a promotion).
struct GenMove {
    u8 man, to;
    u8 captured;  // man index, or GEN_GONE
    u8 promotion; // new type, or 0
};

using GenBits = u64;

struct GenAttackTables {
    std::array<GenBits, 64> king, knight;
    std::array<std::array<GenBits, 64>, 2> pawn;  // squares a pawn of that colour attacks
    // Squares strictly between two squares on a line, and the line's kind
    // (0 none, ROOK straight, BISHOP diagonal).
    std::array<std::array<GenBits, 64>, 64> between;
    std::array<std::array<u8, 64>, 64> line;
};
extern const GenAttackTables GEN_ATTACKS;

inline GenBits gen_bit(int square) { return GenBits{1} << square; }
inline int gen_rank(int square) { return square >> 3; }
inline int gen_file(int square) { return square & 7; }

GenBits gen_occupancy(const GenMen& men, const GenPos& pos);
// Whether a man of colour by attacks square with the board occupied as occ.
bool gen_attacked(const GenMen& men, const GenPos& pos, int square, int by, GenBits occ);
bool gen_in_check(const GenMen& men, const GenPos& pos, int colour);
// A position the tables hold: men on distinct squares, pawns off the first
// and last ranks, the side not to move not in check, and an ep square only
// where it can stand.
bool gen_legal(const GenMen& men, const GenPos& pos);

// Every legal move, and the position after it (a captured man's square
// becomes GEN_GONE; the child's ep square set after a double step when an
// enemy pawn stands beside the pawn). Returns the count.
int gen_moves(const GenMen& men, const GenPos& pos, GenMove* moves, GenPos* children);

// Every position from which one legal move inside the table (no capture, no
// promotion) leads to pos; pos must be legal. Predecessors that differ only in
// their ep square are each listed. Returns the count.
inline constexpr int GEN_MAX_UNMOVES = 160;
int gen_unmoves(const GenMen& men, const GenPos& pos, GenPos* out);
