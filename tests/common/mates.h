// Published mates (tests/fixtures/mate.tsv) and the check that a found move
// mates, for the single-threaded and the parallel search tests alike.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/search_driver.h"

struct MateCase {
    std::string id, fen;
    int moves;
};

// Empty when the fixture cannot be read: callers assert how many they got.
inline std::vector<MateCase> load_mates() {
    std::vector<MateCase> cases;
    std::ifstream in(TOLVAN_FIXTURES "/mate.tsv");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t')) fields.push_back(field);
        if (fields.size() >= 5) cases.push_back({fields[0], fields[1], std::stoi(fields[4])});
    }
    return cases;
}

// After the mating first move the defender is mated: in exactly moves - 1
// when the search is exact, in some number of moves otherwise.
inline void expect_mating_move(const MateCase& c, Move m, bool exact) {
    Position& pos = root_position();
    int side = static_cast<int>(pos.side_to_move);
    board_make_move(pos, m);
    ASSERT_FALSE(board_king_left_attacked(pos, side)) << c.id << " illegal first move";
    if (c.moves == 1) {
        u32 info = 0;
        EXPECT_NE(pos.undo_top()->flags & UNDO_FLAG_CHECK, 0) << c.id;
        EXPECT_EQ(movegen_evasions(root_tree(), side ^ 1, 2, 0, &info), 0) << c.id;
    } else {
        i32 v = search_alphabeta(root_tree(), 2, 2 * c.moves - 2, 0, -SCORE_INFINITE,
                                 SCORE_INFINITE, SEARCH_FLAG_PV);
        if (exact) EXPECT_EQ(v, 2 * c.moves - MATE_IN_PLY_BASE) << c.id;
        else EXPECT_LT(v, -MATE_BOUND) << c.id;
    }
    board_unmake_move(pos);
}
