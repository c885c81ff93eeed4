// The tablebases by name and the index calculators that number each side's
// entries. The names are fixed by the tablebase files; the numbering of every
// side is part of the file format.
#pragma once

#include <array>
#include <string_view>

#include "board/base.h"

// Turns a position into the entry index of one side's file. psqW and psqB are
// the square lists (TbPieceSquares) of the men that play White and Black in
// the table: slots 0-2 pawns, 3-5 knights, 6-8 bishops, 9-11 rooks, 12-14
// queens, 15 the king. ep is the en-passant square, TB_NO_EP for none;
// invert 1 when the table holds the position with colours reversed.
using TbIndexFunction = u64 (*)(const u32* psqW, const u32* psqB, u32 ep, i32 invert);

inline constexpr u32 TB_NO_EP = 127;
inline constexpr int TB_SLOT_PAWN = 0;
inline constexpr int TB_SLOT_KNIGHT = 3;
inline constexpr int TB_SLOT_BISHOP = 6;
inline constexpr int TB_SLOT_ROOK = 9;
inline constexpr int TB_SLOT_QUEEN = 12;
inline constexpr int TB_SLOT_KING = 15;

// Row 0 is a placeholder, never registered or probed.
inline constexpr int TB_TABLE_COUNT = 441;

// Table names in id order: "k", White's men, "k", Black's men, each side's
// men queen first and pawns last.
inline constexpr std::array<std::string_view, TB_TABLE_COUNT> TB_TABLE_NAMES = {
    "kk", "kpk", "knk", "kbk", "krk", "kqk", "kpkp", "knkp", "knkn", "kbkp", "kbkn",
    "kbkb", "krkp", "krkn", "krkb", "krkr", "kqkp", "kqkn", "kqkb", "kqkr", "kqkq", "kppk",
    "knpk", "knnk", "kbpk", "kbnk", "kbbk", "krpk", "krnk", "krbk", "krrk", "kqpk", "kqnk",
    "kqbk", "kqrk", "kqqk", "kppkp", "kppkn", "kppkb", "kppkr", "kppkq", "knpkp", "knpkn",
    "knpkb", "knpkr", "knpkq", "knnkp", "knnkn", "knnkb", "knnkr", "knnkq", "kbpkp",
    "kbpkn", "kbpkb", "kbpkr", "kbpkq", "kbnkp", "kbnkn", "kbnkb", "kbnkr", "kbnkq",
    "kbbkp", "kbbkn", "kbbkb", "kbbkr", "kbbkq", "krpkp", "krpkn", "krpkb", "krpkr",
    "krpkq", "krnkp", "krnkn", "krnkb", "krnkr", "krnkq", "krbkp", "krbkn", "krbkb",
    "krbkr", "krbkq", "krrkp", "krrkn", "krrkb", "krrkr", "krrkq", "kqpkp", "kqpkn",
    "kqpkb", "kqpkr", "kqpkq", "kqnkp", "kqnkn", "kqnkb", "kqnkr", "kqnkq", "kqbkp",
    "kqbkn", "kqbkb", "kqbkr", "kqbkq", "kqrkp", "kqrkn", "kqrkb", "kqrkr", "kqrkq",
    "kqqkp", "kqqkn", "kqqkb", "kqqkr", "kqqkq", "kpppk", "knppk", "knnpk", "knnnk",
    "kbppk", "kbnpk", "kbnnk", "kbbpk", "kbbnk", "kbbbk", "krppk", "krnpk", "krnnk",
    "krbpk", "krbnk", "krbbk", "krrpk", "krrnk", "krrbk", "krrrk", "kqppk", "kqnpk",
    "kqnnk", "kqbpk", "kqbnk", "kqbbk", "kqrpk", "kqrnk", "kqrbk", "kqrrk", "kqqpk",
    "kqqnk", "kqqbk", "kqqrk", "kqqqk", "knnknn", "kbnknn", "kbbknn", "kbbkbn", "kbbkbb",
    "krnknn", "krnkbb", "krbknn", "krbkbb", "krrknn", "krrkbn", "krrkbb", "krrkrn",
    "krrkrb", "krrkrr", "kqnknn", "kqnkbb", "kqnkrr", "kqbknn", "kqbkbb", "kqbkrr",
    "kqrknn", "kqrkbb", "kqrkrr", "kqqknn", "kqqkbn", "kqqkbb", "kqqkrn", "kqqkrb",
    "kqqkrr", "kqqkqn", "kqqkqb", "kqqkqr", "kqqkqq", "kbnkbn", "krnkrn", "krbkrb",
    "kqnkqn", "kqbkqb", "kqrkqr", "krnkbn", "krbkbn", "krbkrn", "kqnkbn", "kqnkrn",
    "kqnkrb", "kqbkbn", "kqbkrn", "kqbkrb", "kqbkqn", "kqrkbn", "kqrkrn", "kqrkrb",
    "kqrkqn", "kqrkqb", "kppkpp", "knpkpp", "knpknp", "knnkpp", "knnknp", "kbpkpp",
    "kbpknp", "kbpknn", "kbpkbp", "kbnkpp", "kbnknp", "kbnkbp", "kbbkpp", "kbbknp",
    "kbbkbp", "krpkpp", "krpknp", "krpknn", "krpkbp", "krpkbn", "krpkbb", "krpkrp",
    "krnkpp", "krnknp", "krnkbp", "krnkrp", "krbkpp", "krbknp", "krbkbp", "krbkrp",
    "krrkpp", "krrknp", "krrkbp", "krrkrp", "kqpkpp", "kqpknp", "kqpknn", "kqpkbp",
    "kqpkbn", "kqpkbb", "kqpkrp", "kqpkrn", "kqpkrb", "kqpkrr", "kqpkqp", "kqnkpp",
    "kqnknp", "kqnkbp", "kqnkrp", "kqnkqp", "kqbkpp", "kqbknp", "kqbkbp", "kqbkrp",
    "kqbkqp", "kqrkpp", "kqrknp", "kqrkbp", "kqrkrp", "kqrkqp", "kqqkpp", "kqqknp",
    "kqqkbp", "kqqkrp", "kqqkqp", "knnnkn", "kbnnkn", "kbbnkn", "kbbbkn", "krnnkn",
    "krbbkn", "krrnkn", "krrbkn", "krrrkn", "kqnnkn", "kqbbkn", "kqrrkn", "kqqnkn",
    "kqqbkn", "kqqrkn", "kqqqkn", "knnnkb", "kbnnkb", "kbbnkb", "kbbbkb", "krnnkb",
    "krbbkb", "krrnkb", "krrbkb", "krrrkb", "kqnnkb", "kqbbkb", "kqrrkb", "kqqnkb",
    "kqqbkb", "kqqrkb", "kqqqkb", "knnnkr", "kbnnkr", "kbbnkr", "kbbbkr", "krnnkr",
    "krbbkr", "krrnkr", "krrbkr", "krrrkr", "kqnnkr", "kqbbkr", "kqrrkr", "kqqnkr",
    "kqqbkr", "kqqrkr", "kqqqkr", "knnnkq", "kbnnkq", "kbbnkq", "kbbbkq", "krnnkq",
    "krbbkq", "krrnkq", "krrbkq", "krrrkq", "kqnnkq", "kqbbkq", "kqrrkq", "kqqnkq",
    "kqqbkq", "kqqrkq", "kqqqkq", "krbnkn", "kqbnkn", "kqrnkn", "kqrbkn", "krbnkb",
    "kqbnkb", "kqrnkb", "kqrbkb", "krbnkr", "kqbnkr", "kqrnkr", "kqrbkr", "krbnkq",
    "kqbnkq", "kqrnkq", "kqrbkq", "kpppkp", "knppkp", "knnpkp", "knnnkp", "kbppkp",
    "kbnpkp", "kbnnkp", "kbbpkp", "kbbnkp", "kbbbkp", "krppkp", "krnpkp", "krnnkp",
    "krbpkp", "krbnkp", "krbbkp", "krrpkp", "krrnkp", "krrbkp", "krrrkp", "kqppkp",
    "kqnpkp", "kqnnkp", "kqbpkp", "kqbnkp", "kqbbkp", "kqrpkp", "kqrnkp", "kqrbkp",
    "kqrrkp", "kqqpkp", "kqqnkp", "kqqbkp", "kqqrkp", "kqqqkp", "kpppkn", "knppkn",
    "knnpkn", "kbppkn", "kbnpkn", "kbbpkn", "krppkn", "krnpkn", "krbpkn", "krrpkn",
    "kqppkn", "kqnpkn", "kqbpkn", "kqrpkn", "kqqpkn", "kpppkb", "knppkb", "knnpkb",
    "kbppkb", "kbnpkb", "kbbpkb", "krppkb", "krnpkb", "krbpkb", "krrpkb", "kqppkb",
    "kqnpkb", "kqbpkb", "kqrpkb", "kqqpkb", "kpppkr", "knppkr", "knnpkr", "kbppkr",
    "kbnpkr", "kbbpkr", "krppkr", "krnpkr", "krbpkr", "krrpkr", "kqppkr", "kqnpkr",
    "kqbpkr", "kqrpkr", "kqqpkr", "kpppkq", "knppkq", "knnpkq", "kbppkq", "kbnpkq",
    "kbbpkq", "krppkq", "krnpkq", "krbpkq", "krrpkq", "kqppkq", "kqnpkq", "kqbpkq",
    "kqrpkq", "kqqpkq",
};
// Id of a table name, -1 when there is no such table.
constexpr int tb_index_table_id(std::string_view name) {
    for (int id = 1; id < TB_TABLE_COUNT; ++id)
        if (TB_TABLE_NAMES[id] == name) return id;
    return -1;
}

static_assert(TB_TABLE_NAMES[1] == "kpk" && TB_TABLE_NAMES[35] == "kqqk" &&
              TB_TABLE_NAMES[145] == "kqqqk" && TB_TABLE_NAMES[440] == "kqqpkq");

// Builds the enumeration and king-pair offset tables the calculators read;
// runs once per process, later calls do nothing.
void tb_index_init();
// The calculator of a table side (side 0 White to move, 1 Black to move);
// null for row 0.
TbIndexFunction tb_index_calculator(int id, int side);
// Entries of a side's file.
u64 tb_index_entry_count(int id, int side);
