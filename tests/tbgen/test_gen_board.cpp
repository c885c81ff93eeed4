// The generator's own move generator against the engine's: for random legal
// positions of several materials, en passant included, both count the same
// legal moves. And every position a move is taken back to leads to the
// position by one of its moves.
#include <gtest/gtest.h>

#include <string>

#include "tools/perft.h"
#include "tools/tbgen/generate.h"

namespace {

struct Rng {
    u32 x = 12345;
    u32 next(u32 n) {
        x = x * 1103515245u + 12345u;
        return (x >> 8) % n;
    }
};

int engine_move_count(const std::string& fen) {
    char text[128];
    std::snprintf(text, sizeof text, "%s", fen.c_str());
    if (!fen_parse(text)) return -1;
    return static_cast<int>(perft_count(root_tree(), 1, 1));
}

// Random legal positions of a material; where both sides have pawns, also
// the en-passant form of each position that has one.
template <class F>
void sample(const GenTable& t, int count, F&& f) {
    Rng rng;
    for (int found = 0; found < count;) {
        GenPos pos;
        for (int i = 0; i < t.men.count; ++i) pos.sq[static_cast<size_t>(i)] = static_cast<u8>(rng.next(64));
        pos.side = static_cast<u8>(rng.next(2));
        if (!gen_legal(t.men, pos)) continue;
        ++found;
        f(pos);
        for (int i = 2; i < t.men.count; ++i) {
            if (t.men.type[i] != PAWN || t.men.colour[i] == pos.side) continue;
            GenPos ep = pos;
            ep.ep = static_cast<u8>(pos.sq[static_cast<size_t>(i)] + (pos.side == WHITE ? 8 : -8));
            if (gen_legal(t.men, ep)) f(ep);
        }
    }
}

const char* const MATERIALS[] = {"kqkr", "krkn", "kbnk", "knnk", "kqpk", "kppk", "kpkp", "krpkp", "kppkp", "kqbkn"};

TEST(GenBoard, MoveCountsMatchTheEngine) {
    for (const char* name : MATERIALS) {
        GenTable t;
        ASSERT_TRUE(gen_parse_men(name, &t.men)) << name;
        int ep_positions = 0;
        sample(t, 3000, [&](const GenPos& pos) {
            GenMove moves[128];
            GenPos children[128];
            const std::string fen = gen_fen(t, pos);
            ep_positions += pos.ep != 0;
            EXPECT_EQ(gen_moves(t.men, pos, moves, children), engine_move_count(fen)) << fen;
        });
        int pawns[2] = {0, 0};
        for (int i = 2; i < t.men.count; ++i) pawns[t.men.colour[i]] += t.men.type[i] == PAWN;
        if (pawns[WHITE] && pawns[BLACK]) {
            EXPECT_GT(ep_positions, 10) << name;
        }
    }
}

TEST(GenBoard, MovesTakenBackLeadForward) {
    for (const char* name : MATERIALS) {
        GenTable t;
        ASSERT_TRUE(gen_parse_men(name, &t.men)) << name;
        sample(t, 500, [&](const GenPos& pos) {
            GenPos before[GEN_MAX_UNMOVES], children[128];
            GenMove moves[128];
            const int n = gen_unmoves(t.men, pos, before);
            for (int i = 0; i < n; ++i) {
                ASSERT_TRUE(gen_legal(t.men, before[i])) << gen_fen(t, before[i]);
                const int m = gen_moves(t.men, before[i], moves, children);
                int leads = 0;
                for (int k = 0; k < m; ++k)
                    leads += children[k].sq == pos.sq && children[k].side == pos.side && children[k].ep == pos.ep;
                EXPECT_EQ(leads, 1) << gen_fen(t, before[i]) << " to " << gen_fen(t, pos);
            }
        });
    }
}

}  // namespace
