// The node searches on real positions: published mates found at the depth
// the mate needs, quiescence on hanging and poisoned pieces, the threat
// detectors, repeatable node counts and a search that allocates nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "search/node.h"
#include "search/threat.h"
#include "tests/common/board_check.h"
#include "tests/common/mates.h"
#include "tests/common/search_driver.h"

// Every allocation of the test binary is counted, so that a test can show
// that a search makes none.
namespace {
std::atomic<u64> Allocations{0};
}
// The replacements pair malloc with free; the compiler cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Without the table, null move, futility pruning and history reductions
// (Selectivity 0, Futility off, Forward Pruning 0) the search is exact: a mate
// in n moves scores 8193 - 2n at iteration 2n - 1, the first iteration whose
// lines reach the mated side's ply 2n. With the defaults a quiet key move can
// be dropped near the horizon, and a mate score in the table is trusted
// whatever its depth, so a longer mate may come first.
TEST(Search, FindsPublishedMatesAtTheDepthTheyNeed) {
    std::vector<MateCase> cases = load_mates();
    ASSERT_GE(cases.size(), 10u);
    for (bool exact : {true, false}) {
        for (const MateCase& c : cases) {
            ASSERT_TRUE(driver_setup(c.fen.c_str())) << c.id;
            if (exact) {
                hash_free_tables();
                search_settings_set_flags(OPTION_DEFAULTS &
                                          ~(OPTION_SELECTIVITY_MASK | OPTION_FUTILITY));
                HistoryReductionThreshold = 0;
            }
            DriverResult r = driver_search(2 * c.moves - 1);
            if (exact) EXPECT_EQ(r.score, MATE_IN_PLY_BASE - 2 * c.moves) << c.id;
            else EXPECT_GT(r.score, MATE_BOUND) << c.id;
            expect_mating_move(c, r.move, exact);
        }
    }
}

TEST(Search, QuiescenceWinsAHangingPieceAndRefusesAPoisonedOne) {
    struct Case {
        const char* fen;
        Move capture;
        bool taken;
    };
    const Case cases[] = {
        // An undefended knight in front of a pawn.
        {"4k3/8/8/3n4/4P3/8/8/3QK3 w - - 0 1", make_move(28, 35, MOVE_CAPTURE), true},
        // A pawn defended by a pawn is no meal for the queen.
        {"4k3/8/2p5/3p4/8/8/3Q4/4K3 w - - 0 1", make_move(11, 35, MOVE_CAPTURE), false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(driver_setup(c.fen));
        SearchTree& tree = root_tree();
        Position& pos = tree.position;
        tree.movelist_index[1] = 0;
        i32 material = pos.material[WHITE] - pos.material[BLACK];
        i32 v = search_quiesce(tree, 1, 0, -SCORE_INFINITE, SCORE_INFINITE, 0);
        Move first = tree.pv(1)[0] & 0x7fff;
        if (c.taken) {
            EXPECT_EQ(first, c.capture) << c.fen;
            EXPECT_GT(v, material + 300) << c.fen;
        } else {
            EXPECT_NE(first, c.capture) << c.fen;
            EXPECT_GT(v, material - 300) << c.fen;
        }
    }
}

TEST(Search, QuiescenceChecksOnlyInItsFirstPlies) {
    // Rh8 mates; it is a quiet check, which the quiescence search tries at
    // depth 0 and no longer at depth -8, where it stands pat.
    struct Case {
        i32 depth;
        bool mates;
    };
    for (Case c : {Case{0, true}, Case{-3, true}, Case{-8, false}}) {
        ASSERT_TRUE(driver_setup("4k3/8/4K3/8/8/8/8/7R w - - 0 1"));
        root_tree().movelist_index[1] = 0;
        i32 v = search_quiesce(root_tree(), 1, c.depth, -SCORE_INFINITE, SCORE_INFINITE, 0);
        if (c.mates) EXPECT_EQ(v, MATE_SCORE - 1) << c.depth;
        else EXPECT_LT(v, MATE_BOUND) << c.depth;
    }
}

const char* const MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R1BQK2R w KQ - 0 8";

// Late-move reductions spare a pawn that has just moved to its sixth rank or
// beyond with nothing on the square ahead. The search asks once the move is
// made, so the test asks the same of the position after it.
TEST(Search, AFreePawnOnAnAdvancedRankIsNeverReduced) {
    struct Case {
        const char* fen;
        int from, to;
        bool free;
    } cases[] = {
        {"4k3/8/8/4P3/8/8/8/4K3 w - - 0 1", 36, 44, true},    // e5-e6, e7 empty
        {"4k3/4p3/8/4P3/8/8/8/4K3 w - - 0 1", 36, 44, false},  // e5-e6 against a pawn on e7
        {"4k3/8/8/8/4P3/8/8/4K3 w - - 0 1", 28, 36, false},   // e4-e5: not advanced
        {"4k3/8/8/8/3p4/8/8/4K3 b - - 0 1", 27, 19, true},    // d4-d3 for Black
        {"4k3/8/8/8/3p4/8/3P4/4K3 b - - 0 1", 27, 19, false},  // d4-d3 against a pawn on d2
        {"4k3/8/8/4N3/8/8/8/4K3 w - - 0 1", 36, 46, false},   // a knight to g6
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(driver_setup(c.fen)) << c.fen;
        Position& pos = root_position();
        const int side = static_cast<int>(pos.side_to_move);
        const Move m = make_move(c.from, c.to);
        board_make_move(pos, m);
        EXPECT_EQ(free_advanced_pawn_move(pos, side, m), c.free) << c.fen;
        board_unmake_move(pos);
    }
}

TEST(Search, TheLastPlyReturnsTheStaticEvaluation) {
    ASSERT_TRUE(driver_setup(MIDDLEGAME));
    SearchTree& tree = root_tree();
    Position& pos = tree.position;
    const int last = MAX_PLY - 1;
    tree.movelist_index[last] = 1234;
    tree.movelist_index[last + 1] = 4321;
    tree.pv(last)[0] = 0x1111;
    const i32 undo = pos.undo_index;
    const u64 nodes = search_node_count();
    for (int quiet = 0; quiet < 2; ++quiet) {
        i32 eval = eval_evaluate(&pos, WHITE, last, quiet ? -3 : 3, -100, 100);
        i32 v = quiet ? search_quiesce(tree, last, -3, -100, 100, 0)
                      : search_alphabeta(tree, last, 3, 0, -100, 100, SEARCH_FLAG_PV);
        EXPECT_EQ(v, eval);
        EXPECT_EQ(tree.pv(last)[0], 0);
        EXPECT_EQ(tree.movelist_index[last], 1234);
        EXPECT_EQ(tree.movelist_index[last + 1], 4321);
        EXPECT_EQ(pos.undo_index, undo);
        EXPECT_EQ(search_node_count(), nodes);
    }
}

TEST(Search, AnImpossibleTableMoveNeverReachesTheBoard) {
    ASSERT_TRUE(driver_setup(MIDDLEGAME));
    SearchTree& tree = root_tree();
    Position& pos = tree.position;
    tree.movelist_index[1] = 0;
    ASSERT_GT(movegen_all(tree, WHITE, 1, 0), 0);
    board_make_move(pos, tree.movelist(1)[0].move);
    static Position before;
    before = pos;
    // Entries that a key collision could leave: a move from an empty square,
    // onto an own piece, and a knight moving like a bishop. Exact and deep, so
    // that any of them would end the node at once with it as its line.
    const Move bogus[] = {make_move(28, 36), make_move(59, 58), make_move(42, 24)};
    for (Move m : bogus) {
        hash_store(pos, BLACK, TT_BOUND_EXACT | TtGeneration, 77, 0, 40, 2, m);
        i32 v = search_alphabeta(tree, 2, 3, 0, -SCORE_INFINITE, SCORE_INFINITE, 0);
        EXPECT_NE(tree.pv(2)[0] & 0x0fff, m & 0x0fff);
        EXPECT_NE(v, 77);
        EXPECT_EQ(pos.key_a, before.key_a);
        EXPECT_EQ(pos.key_b, before.key_b);
        EXPECT_EQ(pos.undo_index, before.undo_index);
        EXPECT_EQ(std::memcmp(pos.piece_type, before.piece_type, sizeof pos.piece_type), 0);
        EXPECT_EQ(std::memcmp(pos.piece_colour, before.piece_colour, sizeof pos.piece_colour), 0);
        EXPECT_EQ(board_check_consistency(pos), "");
    }
    board_unmake_move(pos);
}

TEST(Search, TheSameSearchTwiceCountsTheSameNodes) {
    ASSERT_TRUE(driver_setup(MIDDLEGAME));
    DriverResult first = driver_search(6);
    ASSERT_TRUE(driver_setup(MIDDLEGAME));
    DriverResult second = driver_search(6);
    EXPECT_GT(first.nodes, 1000u);
    EXPECT_EQ(first.nodes, second.nodes);
    EXPECT_EQ(first.move, second.move);
    EXPECT_EQ(first.score, second.score);
}

TEST(Search, ASearchAllocatesNothing) {
    ASSERT_TRUE(driver_setup(MIDDLEGAME));
    u64 before = Allocations.load();
    DriverResult r = driver_search(5);
    EXPECT_EQ(Allocations.load(), before);
    EXPECT_NE(r.move, 0);
}

}  // namespace
