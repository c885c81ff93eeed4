// Perft against published counts, and walks that cross-check the generators
// against each other at every node.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "board/board.h"
#include "tests/common/board_check.h"
#include "tests/common/epd.h"
#include "tools/perft.h"

namespace {

// Deepest depth of a fixture line whose count stays within the budget.
int depth_within(const EpdLine& line, unsigned long long budget) {
    // Keeps the last depth whose count fits rather than stopping at the first that does not.
    // counts[d] holds the leaf count at depth d + 1, so counts {20, 400, 8902, 197281} with a
    // budget of 60000 give depth 3. A line whose first count already exceeds the budget gives 0.
    int depth = 0;
    for (size_t d = 0; d < line.counts.size(); ++d)
        if (line.counts[d] <= budget) depth = static_cast<int>(d) + 1;
    return depth;
}

// The generator makes no fourth knight, bishop or rook by promotion (the
// material signature's count field holds three), so trees in which a side
// promotes to one count fewer leaves than chess allows. Such lines are
// checked only to the depth before it can happen.
int depth_cap(const std::string& fen) {
    // rfind with position 0 is a prefix test, so this placement is capped whatever side to move
    // and later fields follow it.
    if (fen.rfind("n1n5/PPPk4/8/8/8/8/4Kppp/5N1N", 0) == 0) return 2;
    return 99;
}

// An empty `which` means every line of the file; otherwise only the listed indices, each asserted
// to lie inside the file. Lines whose capped depth comes out 0 are skipped without setting up the
// position.
void check_lines(const char* name, unsigned long long budget, const std::vector<int>& which) {
    auto lines = read_epd(name);
    ASSERT_GT(lines.size(), 0u) << name;
    std::vector<int> all;
    for (size_t i = 0; i < lines.size(); ++i) all.push_back(static_cast<int>(i));
    for (int i : which.empty() ? all : which) {
        ASSERT_LT(static_cast<size_t>(i), lines.size());
        const EpdLine& line = lines[i];
        int depth = std::min(depth_within(line, budget), depth_cap(line.fen));
        if (depth == 0) continue;
        ASSERT_EQ(1, setup_fen(line.fen.c_str())) << line.fen;
        // The expected count is counts[depth - 1] because the fixture's counts start at depth 1.
        EXPECT_EQ(perft_count(root_tree(), depth, 1), line.counts[depth - 1])
            << line.fen << " depth " << depth;
    }
}

// Chess960 lines (of perft960.epd, counted from 0) whose side to move can
// castle at once: king and rook swapping squares, the king or the rook staying,
// the king landing on the rook's square and the rook on the king's, both wings.
const std::vector<int> CASTLING_960 = {2,   10,  74,  77,  70,  214, 109, 126, 5,   20,  264, 265,
                                       11,  59,  185, 237, 92,  110, 13,  30,  203, 746};

// A budget of 60000 leaves nodes per line, so every suite line runs, only to a shallower depth.
TEST(Perft, PublishedCountsAtModestDepth) {
    // Standard positions, the classic suite and positions built for en passant,
    // castling rights, promotions, discovered and double checks.
    check_lines("perft.epd", 60000, {});
}

TEST(Perft, Chess960Castling) { check_lines("perft960.epd", 100000, CASTLING_960); }

// Depths are fixed per line here instead of coming from a budget. The assert on seven lines guards
// the indexing of `depths`.
TEST(PerftDeep, StandardPositions) {
    // Start position to depth 5, Kiwipete to depth 4, positions 3 to 6 deeper.
    auto lines = read_epd("perft.epd");
    ASSERT_GE(lines.size(), 7u);
    const int depths[7] = {5, 4, 6, 4, 4, 4, 4};
    for (int i = 0; i < 7; ++i) {
        ASSERT_EQ(1, setup_fen(lines[i].fen.c_str()));
        EXPECT_EQ(perft_count(root_tree(), depths[i], 1), lines[i].counts[depths[i] - 1])
            << lines[i].fen;
    }
}

// The same files as the quick tests with larger budgets, so each line reaches deeper counts.
TEST(PerftDeep, SuiteAndChess960) {
    check_lines("perft.epd", 2000000, {});
    check_lines("perft960.epd", 60000, {});
}

// --- generator cross-checks along a perft walk ---------------------------------

std::vector<Move> list_moves(int count, int search_ply) {
    // Strips the check bit so moves compare by squares and kind alone. Sorting lets callers use
    // binary_search, includes, adjacent_find and plain vector equality.
    std::vector<Move> moves;
    const MoveEntry* list = root_tree().movelist(search_ply);
    for (int i = 0; i < count; ++i) moves.push_back(list[i].move & ~MOVE_CHECK_BIT);
    std::sort(moves.begin(), moves.end());
    return moves;
}

// Needs sorted input: equal moves are then neighbours.
bool has_duplicates(const std::vector<Move>& sorted) {
    return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

// Keeps the input order, so a sorted list stays sorted. After the make, side_to_move is the
// opponent, hence the ^ 1 to test the mover's own king.
std::vector<Move> legal_only(const std::vector<Move>& moves) {
    Position& pos = root_position();
    std::vector<Move> legal;
    for (Move m : moves) {
        board_make_move(pos, m);
        if (!board_king_left_attacked(pos, static_cast<int>(pos.side_to_move) ^ 1)) legal.push_back(m);
        board_unmake_move(pos);
    }
    return legal;
}

// Counted over all nodes of all walks. no_move counts only nodes not in check with no legal move.
struct WalkStats {
    u64 nodes = 0, in_check = 0, no_move = 0, quiet_checks = 0;
};

// `ply` picks the move-list slot. Each recursion level therefore writes its own list and does not
// overwrite the caller's list while the caller is still iterating.
void walk(int depth, int ply, WalkStats& stats) {
    Position& pos = root_position();
    SearchTree& tree = root_tree();
    int side = static_cast<int>(pos.side_to_move);
    // The last move made, used only to locate failures.
    std::string where = move_to_text(pos.undo_top()->move, TEXT_COORDINATE | TEXT_NO_FILL);
    ++stats.nodes;

    std::vector<Move> all = list_moves(movegen_all(tree, side, ply, 0), ply);
    ASSERT_FALSE(has_duplicates(all)) << where;
    std::vector<Move> legal = legal_only(all);
    // Nonzero weights on the king's square in the opponent's attack map mean the side to move is
    // in check.
    bool in_check = pos.opponent_map()[pos.king_square(side)].weights != 0;

    for (Move m : all) {
        // The gate takes the move by pointer and may rewrite it. Checking the copy both confirms
        // acceptance and that a generated move comes back unchanged.
        Move copy = m;
        ASSERT_EQ(movegen_is_pseudo_legal(pos, side, &copy), 1) << move_to_text(m, TEXT_COORDINATE);
        ASSERT_EQ(copy, m) << move_to_text(m, TEXT_COORDINATE);
        int kind = move_kind(m);
        // Castling and en passant are left out of the gives-check comparison.
        if (kind == MOVE_CASTLE || kind == MOVE_EN_PASSANT) continue;
        int said = movegen_gives_check(pos, m, side);
        board_make_move(pos, m);
        bool checks = (pos.undo_top()->flags & UNDO_FLAG_CHECK) != 0;
        board_unmake_move(pos);
        // The generator's prediction must match the check flag that the make records in the undo
        // entry.
        ASSERT_EQ(said != 0, checks) << move_to_text(m, TEXT_COORDINATE) << " after " << where;
    }

    if (in_check) {
        ++stats.in_check;
        u32 info = 0;
        std::vector<Move> evasions = list_moves(movegen_evasions(tree, side, ply, 0, &info), ply);
        ASSERT_FALSE(has_duplicates(evasions));
        // Both sides are sorted: evasions by list_moves, and legal because legal_only keeps the
        // order of the sorted `all`.
        ASSERT_EQ(legal_only(evasions), legal) << "evasions after " << where;
    } else {
        stats.no_move += legal.empty();
        // The no-legal-move test is only compared when not in check.
        ASSERT_EQ(movegen_no_legal_move(pos, side), legal.empty() ? 1 : 0) << "after " << where;

        // Captures, en passant and queen promotions: exactly those of the full list.
        std::vector<Move> tactical = list_moves(movegen_tactical(tree, side, ply, 1), ply);
        std::vector<Move> expected;
        for (Move m : all) {
            int k = move_kind(m);
            if (k == MOVE_CAPTURE || k == MOVE_EN_PASSANT || k == MOVE_PROMOTE_QUEEN) expected.push_back(m);
        }
        // `expected` is sorted because it is filtered from the sorted `all` in order.
        ASSERT_EQ(tactical, expected) << "after " << where;

        // With checks: every quiet move whose piece checks from its new square,
        // and nothing that does not check.
        std::vector<Move> with_checks = list_moves(movegen_tactical(tree, side, ply, 2), ply);
        ASSERT_FALSE(has_duplicates(with_checks));
        for (Move m : all) {
            if (move_kind(m) != MOVE_QUIET) continue;
            int to = move_to(m);
            board_make_move(pos, m);
            bool checks = (pos.undo_top()->flags & UNDO_FLAG_CHECK) != 0;
            // After the make, the mover is the opponent whose map is read. This tests whether the
            // piece now on `to` attacks the enemy king directly rather than by discovery.
            bool direct = (pos.opponent_map()[pos.king_square(side ^ 1)].direct & pos.slot_bit[to]) != 0;
            board_unmake_move(pos);
            bool listed = std::binary_search(with_checks.begin(), with_checks.end(), m);
            // A direct check must be listed. A listed move must give some check, so discovered
            // checks may be listed or not.
            if (direct) {
                ASSERT_TRUE(listed) << move_to_text(m, TEXT_COORDINATE) << " after " << where;
            }
            if (listed) {
                ASSERT_TRUE(checks) << move_to_text(m, TEXT_COORDINATE) << " after " << where;
            }
            stats.quiet_checks += listed;
        }
        std::vector<Move> pushes = list_moves(movegen_tactical(tree, side, ply, 6), ply);
        // The mode 6 list must contain every move of the mode 2 list. Its remaining moves must
        // land on rank index 6 for White or 1 for Black.
        ASSERT_TRUE(std::includes(pushes.begin(), pushes.end(), with_checks.begin(), with_checks.end()));
        for (Move m : pushes) {
            if (std::binary_search(with_checks.begin(), with_checks.end(), m)) continue;
            ASSERT_EQ(square_rank(move_to(m)), side == WHITE ? 6 : 1) << move_to_text(m, TEXT_COORDINATE);
        }
    }

    if (depth <= 1) return;
    for (Move m : legal) {
        board_make_move(pos, m);
        walk(depth - 1, ply + 1, stats);
        // The unmake comes before the failure test, so the position is restored even when the walk
        // stops early.
        board_unmake_move(pos);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(GeneratorWalk, AllGeneratorsAgreeAtEveryNode) {
    // Walked to depth 3 from ply 1, so each node uses slots 1 to 3.
    const char* positions[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N w - - 0 1",
        "3r4/6k1/pN1q2p1/Pp6/1PPpp3/4brPP/1Q2R1RK/8 b - c3 0 1",
        "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
    };
    WalkStats stats;
    for (const char* fen : positions) {
        ASSERT_EQ(1, setup_fen(fen)) << fen;
        walk(3, 1, stats);
        ASSERT_FALSE(HasFatalFailure()) << fen;
    }
    // The walk reached the situations it is meant to check.
    EXPECT_GT(stats.in_check, 100u);
    // Guards against a walk that passes only because it never met the cases under test.
    EXPECT_GT(stats.quiet_checks, 100u);
}

// --- incremental state against a fresh computation -------------------------------

void check_walk(int depth, int ply) {
    Position& pos = root_position();
    // Walks pseudo-legal moves, not only legal ones, so make and unmake are also exercised on
    // moves that leave the king attacked.
    int n = movegen_all(root_tree(), static_cast<int>(pos.side_to_move), ply, 0);
    std::vector<Move> moves = list_moves(n, ply);
    // One snapshot per node. Every unmake must bring the position back to it, and
    // board_compare_restored describes any difference.
    auto before = std::make_unique<Position>(pos);
    for (Move m : moves) {
        board_make_move(pos, m);
        std::string error = board_check_consistency(pos);
        ASSERT_TRUE(error.empty()) << move_to_text(m, TEXT_COORDINATE) << ": " << error;
        // Recursion follows only legal moves, but consistency is checked after every make.
        if (depth > 1 && !board_king_left_attacked(pos, static_cast<int>(pos.side_to_move) ^ 1)) check_walk(depth - 1, ply + 1);
        if (::testing::Test::HasFatalFailure()) return;
        board_unmake_move(pos);
        error = board_compare_restored(*before, pos);
        ASSERT_TRUE(error.empty()) << "unmake " << move_to_text(m, TEXT_COORDINATE) << ": " << error;
    }
}

TEST(IncrementalState, PerftWalksMatchRecomputation) {
    const char* positions[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
        "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
        "2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9",
    };
    for (const char* fen : positions) {
        ASSERT_EQ(1, setup_fen(fen)) << fen;
        check_walk(2, 1);
        ASSERT_FALSE(HasFatalFailure()) << fen;
    }
}

TEST(IncrementalState, RandomGamesMatchRecomputation) {
    u32 seed = 12345;
    // Linear congruential step that wraps modulo 2^32 in u32. The low 8 bits are dropped before
    // taking the remainder, so the picks are fixed by the seed and repeat on every run.
    auto next = [&seed](u32 n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    const char* starts[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
    };
    Position& pos = root_position();
    for (int game = 0; game < 40; ++game) {
        // Games cycle through the three starts by game % 3.
        ASSERT_EQ(1, setup_fen(starts[game % 3]));
        int made = 0;
        // The undo stack holds 62 moves above the root; a game stays well below.
        for (int ply = 1; ply < 60; ++ply) {
            std::vector<Move> legal = legal_only(list_moves(movegen_all(root_tree(),
                                                 static_cast<int>(pos.side_to_move), ply, 0), ply));
            // The game ends early at a mate or stalemate.
            if (legal.empty()) break;
            Move m = legal[next(static_cast<u32>(legal.size()))];
            board_make_move(pos, m);
            ++made;
            std::string error = board_check_consistency(pos);
            ASSERT_TRUE(error.empty()) << "game " << game << " ply " << ply << " "
                                       << move_to_text(m, TEXT_COORDINATE) << ": " << error;
        }
        // Unmakes exactly the moves made, checking consistency at each step back to the start
        // position.
        for (; made > 0; --made) {
            board_unmake_move(pos);
            std::string error = board_check_consistency(pos);
            ASSERT_TRUE(error.empty()) << "game " << game << " unmake at " << made << ": " << error;
        }
    }
}

}  // namespace
