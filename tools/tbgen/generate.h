// The retrograde tablebase generator: distance to mate of every position of
// a material, both sides to move, kept in memory in a layout of its own and
// read through gen_table_value. Tables reached by captures and promotions are
// generated first, each once per process.
#pragma once

#include <string>
#include <vector>

#include "tools/tbgen/gen_board.h"

// A position's value for the side to move, in plies: odd p, it mates in
// (p + 1) / 2 moves; even p, it is mated in p / 2 moves (0: mated now).
inline constexpr u16 GEN_MAX_PLIES = 0x3000;
inline constexpr u16 GEN_DRAW = 0xFFFE;
inline constexpr u16 GEN_BROKEN = 0xFFFF;  // no legal position

inline bool gen_is_win(u16 v) { return v < GEN_MAX_PLIES && (v & 1); }
inline bool gen_is_loss(u16 v) { return v < GEN_MAX_PLIES && !(v & 1); }

struct GenTable {
    std::string name;
    GenMen men;
    bool pawns = false;
    u32 ep_slots = 1;  // 1 + the most pawns of a side when both sides have pawns
    u32 regions = 0;   // squares of the White king kept: 10 pawnless, 32 with pawns
    u64 per_region = 0;
    std::vector<u16> value;  // by store index; GEN_BROKEN where no canonical legal position is
};

// Men of a table name ("kqkr": White king and queen, Black king and rook);
// false when the name is not of that form.
bool gen_parse_men(const std::string& name, GenMen* men);

// Tables whose sides have the same men and that keep only the White-to-move
// file (knkn, kbkb, krkr, kqkq among those of up to five men; kpkp has both).
bool gen_symmetric_table(const std::string& name);

// The tables a table's captures and promotions lead to directly, each named
// as the engine knows it (bare kings left out); false and a reason when the
// name is not a table the generator handles.
bool gen_reached_tables(const std::string& name, std::vector<std::string>* out, std::string* error);

// What making a table takes in a process of its own, where every table it
// reaches is solved with it: about the most memory in bytes, and the store
// entries solved (time grows with them). Zeros for a name the generator
// does not handle.
struct GenCost {
    u64 memory = 0;
    u64 work = 0;
};
GenCost gen_cost(const std::string& name);

// Solves a table and the tables it reaches; null and a reason when the name
// is not one the generator handles (three to five men). Progress goes to
// standard error when verbose.
const GenTable* gen_solve(const std::string& name, std::string* error, bool verbose = false);

// Value of a legal position of the table, GEN_BROKEN for an illegal one.
u16 gen_table_value(const GenTable& table, const GenPos& pos);

// Walks every canonical legal position of a table and checks that its value
// is the best its moves give (exits through the tables they reach); returns
// the number of positions that disagree and names the first in *first.
u64 gen_verify(const GenTable& table, std::string* first);

// The position as FEN text (for messages).
std::string gen_fen(const GenTable& table, const GenPos& pos);
