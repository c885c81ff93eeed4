// Test helpers for the evaluation terms: neutral root tables and driver
// globals, a position set up from FEN text with its phase words, and the
// colour-flipped FEN of a position.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/board.h"
#include "eval/eval.h"
#include "search/search.h"
#include "tests/common/board_check.h"

// Root tables all zero, default style shifts, a draw worth -5 to White, the
// centre-distance mop-up table, no storms, empty threat slots.
inline void eval_neutral_state() {
    std::memset(RootPieceSquare, 0, sizeof RootPieceSquare);
    StyleShifts = StyleShiftWords{{6, 6}, {5, 5}};
    DrawScore[WHITE] = -5;
    DrawScore[BLACK] = 5;
    RootMaterial[WHITE] = RootMaterial[BLACK] = 0;
    MopUpTable = CENTRE_DISTANCE.data();
    StormMode[WHITE] = StormMode[BLACK] = STORM_NONE;
    StormFileMask[WHITE] = StormFileMask[BLACK] = 0;
    IterationDepth = 0;
}

// Sets the root position up and prepares what a full evaluation finds there.
inline Position& eval_position(const char* fen) {
    EXPECT_EQ(setup_fen(fen), 1) << fen;
    Position& pos = root_position();
    eval_phase_cache_clear(&pos);
    eval_update_phase(&pos);
    std::memset(pos.threat_slots, 0, sizeof pos.threat_slots);
    pos.castling_file_mask[WHITE] = pos.castling_file_mask[BLACK] = 0;
    return pos;
}

// The same position with the colours exchanged: ranks mirrored, piece letters
// and the side to move swapped (castling and en passant are not carried).
inline std::string flip_fen(const std::string& fen) {
    std::string board = fen.substr(0, fen.find(' '));
    std::string side = fen.substr(fen.find(' ') + 1, 1);
    std::string ranks[8];
    int r = 0;
    for (char c : board) {
        if (c == '/') { ++r; continue; }
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        ranks[r] += c;
    }
    std::string out;
    for (int i = 7; i >= 0; --i) out += ranks[i] + (i ? "/" : "");
    return out + (side == "w" ? " b" : " w") + " - - 0 1";
}
