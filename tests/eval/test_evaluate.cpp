// The evaluation driver on real positions: the shortcuts and draw classes,
// the lazy exit and its margins, the scaling, the cache and the root tail.
// Exact scores are checked only where no positional term takes part.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "eval/cache.h"
#include "eval/driver.h"
#include "eval/eval.h"
#include "search/settings.h"
#include "uci/uci.h"

namespace {

int sq(const char* name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }

Position& setup(const char* fen) {
    char text[128];
    std::snprintf(text, sizeof text, "%s", fen);
    EXPECT_EQ(engine_setup_fen(text), 1) << fen;
    eval_prepare_root();
    return root_position();
}

struct EvalFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_NE(evalcache_alloc(256), 0u);
        DrawScore[WHITE] = 20;
        DrawScore[BLACK] = -20;
        LazyMarginMax[WHITE] = LazyMarginMax[BLACK] = 100;
        LazyMarginMin[WHITE] = LazyMarginMin[BLACK] = -100;
        SwindleActive = 0;
        SearchTablebaseMen = 0;
    }
    void TearDown() override {
        evalcache_free();
        DrawScore[WHITE] = DrawScore[BLACK] = 0;
        SearchTablebaseMen = 0;
        SwindleActive = 0;
        search_settings_reset();
    }
    // An inner node of the search: not the root, no lazy exit.
    static int evaluate(Position& pos, int depth = 1, int alpha = -16384, int beta = 16384) {
        return eval_evaluate(&pos, static_cast<int>(pos.side_to_move), 3, depth, alpha, beta);
    }
    // The previous record holds the parent's evaluation, which the lazy
    // estimate reads.
    static void set_parent(Position& pos, i16 score) { pos.undo[pos.undo_index - 1].eval_score = score; }
    // What making a checking move leaves in the record.
    static void mark_check(Position& pos) { pos.undo_top()->flags |= UNDO_FLAG_CHECK; }
};

TEST_F(EvalFixture, DrawClassesAndStalemate) {
    struct Case {
        const char* fen;
        int score;  // exact
        int kind;
    } cases[] = {
        // Bare kings, lone minor pieces: a draw that still counts material.
        {"4k3/8/8/8/8/8/8/4KB2 b - - 0 1", -20 - 4, RESULT_KIND_MATERIAL_DRAW},
        {"4k3/8/8/8/8/8/8/4KB2 w - - 0 1", 20 + 3, RESULT_KIND_MATERIAL_DRAW},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", 20, RESULT_KIND_MATERIAL_DRAW},
        {"4k3/8/8/8/8/8/8/4KN2 b - - 0 1", -20 - 4, RESULT_KIND_MATERIAL_DRAW},
        {"4kb2/8/8/8/8/8/8/4KN2 w - - 0 1", 20, RESULT_KIND_MATERIAL_DRAW},
        // Two knights: a draw unless the defending king is cornered.
        {"1k6/8/8/8/8/8/8/3NKN2 w - - 0 1", 20 + 6, RESULT_KIND_MATERIAL_DRAW},
        {"k7/8/8/8/8/8/8/3NKN2 w - - 0 1", 20, RESULT_KIND_NONE},
        {"k7/8/8/8/8/8/8/3NKN2 b - - 0 1", -20 - 7, RESULT_KIND_MATERIAL_DRAW},
        // Stalemated: a bare king, then a king whose pawn is blocked.
        {"7k/5Q2/8/8/8/8/8/K7 b - - 0 1", -20, RESULT_KIND_STALEMATE},
        {"7k/5Q2/8/8/pP6/P7/8/K7 b - - 0 1", -20, RESULT_KIND_STALEMATE},
    };
    for (const Case& c : cases) {
        Position& pos = setup(c.fen);
        EXPECT_EQ(evaluate(pos), c.score) << c.fen;
        EXPECT_EQ(result_kind(pos.undo_top()->flags), c.kind) << c.fen;
        EXPECT_EQ(pos.undo_top()->eval_score, c.score) << c.fen;
        // None of these ran a full evaluation, so none entered the cache.
        EXPECT_FALSE(pos.undo_top()->flags & EVAL_FLAG_FULL) << c.fen;
        EvalCacheHit hit;
        EXPECT_FALSE(evalcache_probe(static_cast<int>(pos.side_to_move), pos.key_a, pos.key_b, &hit));
    }
    // The blocked pawn can take en passant: no stalemate, a full evaluation.
    Position& pos = setup("7k/5Q2/8/8/pP6/P7/8/K7 b - b3 0 1");
    ASSERT_EQ(pos.ep_square, sq("b3"));
    evaluate(pos);
    EXPECT_EQ(result_kind(pos.undo_top()->flags), RESULT_KIND_NONE);
    EXPECT_TRUE(pos.undo_top()->flags & EVAL_FLAG_FULL);
}

TEST_F(EvalFixture, LazyExitMargins) {
    // Rook and three pawns against a rook, nothing attacked: Black's estimate
    // is 640 - 1024 + 8 = -376 exactly, with no correction.
    Position& pos = setup("4k3/r7/8/8/8/8/5PPP/3K3R b - - 0 1");
    set_parent(pos, 100);
    ASSERT_EQ(pos.hanging_sum[WHITE] + pos.hanging_sum[BLACK], 0);
    LazyMarginMax[WHITE] = 1000;  // the side to move's margins are the ones used
    LazyMarginMin[WHITE] = -1000;
    const int e = -376;
    const u16 flags_before = pos.undo_top()->flags;
    struct Case {
        int depth, alpha, beta;
        bool lazy;
    } cases[] = {
        {0, e + 100, 16384, true},   {0, e + 99, 16384, false},  {0, -16384, e - 100, true},
        {0, -16384, e - 99, false},  {-3, e + 100, 16384, true}, {1, e + 100, 16384, false},
    };
    for (const Case& c : cases) {
        evalcache_clear();
        pos.undo_top()->flags = flags_before;
        int score = evaluate(pos, c.depth, c.alpha, c.beta);
        bool full = pos.undo_top()->flags & EVAL_FLAG_FULL;
        EXPECT_EQ(full, !c.lazy) << c.depth << " " << c.alpha << " " << c.beta;
        // Lazy: 16 - the parent's score - the material the last move took.
        if (c.lazy) {
            EXPECT_EQ(score, 16 - 100 - 0);
        }
    }
}

TEST_F(EvalFixture, InCheckQuiescenceIsLazyAndMapsComeBack) {
    // Rook against rook and three pawns: no class that scales.
    Position& pos = setup("4k2R/r7/8/8/8/8/5PPP/4K3 b - - 0 1");
    set_parent(pos, -50);
    mark_check(pos);
    const u16 flags_before = pos.undo_top()->flags;
    EXPECT_EQ(evaluate(pos, 0, -16384, 16384), 16 + 50);
    EXPECT_FALSE(pos.undo_top()->flags & EVAL_FLAG_FULL);
    // A full evaluation extends the checking rook's line past the king for
    // its own use only: the attack maps leave the call as they came.
    AttackEntry maps[2][64];
    std::memcpy(maps, pos.attack_maps, sizeof maps);
    pos.undo_top()->flags = flags_before;
    evaluate(pos, 1);
    EXPECT_TRUE(pos.undo_top()->flags & EVAL_FLAG_FULL);
    EXPECT_EQ(std::memcmp(maps, pos.attack_maps, sizeof maps), 0);
}

TEST_F(EvalFixture, Scaling) {
    // Lazy estimates (16 - parent) pass through the same scaling as full
    // scores, so the scale shows without any positional term.
    struct Case {
        const char* fen;
        i16 parent;
        int score;
    } cases[] = {
        // Knight against pawn, the knight's side to move cannot win: a
        // winning score is halved, a losing one kept.
        {"3k4/8/8/8/8/8/p7/4K1N1 w - - 0 1", -200, 216 * 8 / 16},
        {"3k4/8/8/8/8/8/p7/4K1N1 w - - 0 1", 200, -184},
        // The pawn's side to move: its opponent cannot win.
        {"4k3/8/8/8/8/8/p7/3K2N1 b - - 0 1", 200, -184 * 8 / 16},
        {"4k3/8/8/8/8/8/p7/3K2N1 b - - 0 1", -200, 216},
        // Pawnless with equal material: a quarter at most.
        {"3k4/r7/8/8/8/8/8/4K2R w - - 0 1", -200, 216 * 4 / 16},
        {"3k4/r7/8/8/8/8/8/4K2R w - - 0 1", 200, (-184 * 4) >> 4},
    };
    for (const Case& c : cases) {
        Position& pos = setup(c.fen);
        set_parent(pos, c.parent);
        EXPECT_EQ(evaluate(pos, 0, 16000, 16384), c.score) << c.fen << " " << c.parent;
        EXPECT_EQ(pos.undo_top()->eval_score, c.score);
    }
}

TEST_F(EvalFixture, ThroughPlayedMoves) {
    // The lazy estimate after a capture: the parent's stored score and the
    // captured pawn come off.
    Position& pos = setup("4k3/r7/8/7p/8/8/5PP1/3K3R w - - 0 1");
    evaluate(pos);
    const int parent = pos.undo_top()->eval_score;
    board_make_move(pos, make_move(sq("h1"), sq("h5"), MOVE_CAPTURE));
    ASSERT_EQ(pos.last_gain, 128);
    EXPECT_EQ(evaluate(pos, 0, 16000, 16384), 16 - parent - 128);
    EXPECT_FALSE(pos.undo_top()->flags & EVAL_FLAG_FULL);
    board_unmake_move(pos);

    // A check found by make: the quiescence evaluation is lazy whatever the window.
    board_make_move(pos, make_move(sq("h1"), sq("h5"), MOVE_CAPTURE));
    board_make_move(pos, make_move(sq("e8"), sq("d8")));
    board_make_move(pos, make_move(sq("h5"), sq("h8")));
    ASSERT_TRUE(pos.undo_top()->flags & UNDO_FLAG_CHECK);
    evaluate(pos, 0, -16384, 16384);
    EXPECT_FALSE(pos.undo_top()->flags & EVAL_FLAG_FULL);

    // Black's blocked pawn: stalemate after a quiet king move, but a double
    // step beside it opens an en-passant capture.
    Position& blocked = setup("7k/5Q2/8/8/p7/P7/1P6/K7 w - - 0 1");
    board_make_move(blocked, make_move(sq("a1"), sq("b1")));
    evaluate(blocked);
    EXPECT_EQ(result_kind(blocked.undo_top()->flags), RESULT_KIND_STALEMATE);
    board_unmake_move(blocked);
    board_make_move(blocked, make_move(sq("b2"), sq("b4")));
    ASSERT_EQ(blocked.ep_square, sq("b3"));
    evaluate(blocked);
    EXPECT_EQ(result_kind(blocked.undo_top()->flags), RESULT_KIND_NONE);
    EXPECT_TRUE(blocked.undo_top()->flags & EVAL_FLAG_FULL);
}

TEST_F(EvalFixture, CacheThroughTheDriver) {
    Position& pos = setup("4k3/r7/8/8/8/8/5PPP/3K3R b - - 0 1");
    set_parent(pos, 100);
    const u16 flags_before = pos.undo_top()->flags;
    EvalCacheHit hit;
    // A lazy evaluation never enters the cache ...
    evaluate(pos, 0, 16000, 16384);
    EXPECT_FALSE(evalcache_probe(BLACK, pos.key_a, pos.key_b, &hit));
    // ... the later full one does, and the next call is answered from it.
    pos.undo_top()->flags = flags_before;
    int full = evaluate(pos, 1);
    ASSERT_TRUE(evalcache_probe(BLACK, pos.key_a, pos.key_b, &hit));
    EXPECT_EQ(hit.score, full);
    EXPECT_TRUE(hit.flags & EVAL_FLAG_FULL);
    EXPECT_FALSE(evalcache_probe(WHITE, pos.key_a, pos.key_b, &hit));
    pos.undo_top()->flags = flags_before;
    pos.undo_top()->eval_score = 0;
    EXPECT_EQ(evaluate(pos, 0, 16000, 16384), full);  // the hit comes before the lazy exit
    EXPECT_TRUE(pos.undo_top()->flags & EVAL_FLAG_FULL);
    // Without a cache the evaluation still works and stores nothing.
    evalcache_free();
    pos.undo_top()->flags = flags_before;
    EXPECT_EQ(evaluate(pos, 1), full);
    EXPECT_EQ(evalcache_alloc(256), 256u * 64);
    EXPECT_FALSE(evalcache_probe(BLACK, pos.key_a, pos.key_b, &hit));
}

TEST_F(EvalFixture, RootTailAddsWhatTheOpponentHasHanging) {
    // The knight on d5 is attacked by the e4 pawn and undefended: 416 hangs.
    Position& pos = setup("4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1");
    ASSERT_EQ(pos.hanging_sum[BLACK], 416);
    int root = eval_evaluate(&pos, WHITE, 1, EVAL_ROOT_DEPTH, -16384, 16384);
    EXPECT_EQ(root, pos.undo_top()->eval_score + 416);
    EXPECT_TRUE(pos.undo_top()->flags & EVAL_FLAG_ROOT);
    // Deeper in the search the score is returned as stored.
    evalcache_clear();
    pos.undo_top()->flags = 0;
    EXPECT_EQ(evaluate(pos), pos.undo_top()->eval_score);
    EXPECT_FALSE(pos.undo_top()->flags & EVAL_FLAG_ROOT);

    // In check, half of it: the checking knight on f3 hangs to the g2 pawn.
    Position& check = setup("4k3/8/8/8/8/5n2/6P1/4K3 w - - 0 1");
    mark_check(check);
    ASSERT_EQ(check.hanging_sum[BLACK], 416);
    root = eval_evaluate(&check, WHITE, 2, EVAL_ROOT_DEPTH, -16384, 16384);
    EXPECT_EQ(root, check.undo_top()->eval_score + 208);
}

TEST_F(EvalFixture, TablebaseGate) {
    SearchTablebaseMen = 5;
    Position& pos = setup("4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1");
    // At the root whatever the last move was; elsewhere only after a capture.
    EXPECT_TRUE(eval_tablebase_allowed(&pos, 1, EVAL_ROOT_DEPTH));
    EXPECT_TRUE(eval_tablebase_allowed(&pos, 2, EVAL_ROOT_DEPTH));
    EXPECT_FALSE(eval_tablebase_allowed(&pos, 3, EVAL_ROOT_DEPTH));
    EXPECT_FALSE(eval_tablebase_allowed(&pos, 5, 10));
    pos.undo_top()->move = make_move(sq("e4"), sq("d5"), MOVE_CAPTURE);
    EXPECT_TRUE(eval_tablebase_allowed(&pos, 5, SearchSettings[3]));
    EXPECT_FALSE(eval_tablebase_allowed(&pos, 5, SearchSettings[3] - 1));
    // Four men: more than the largest table holds is too many.
    SearchTablebaseMen = 3;
    EXPECT_FALSE(eval_tablebase_allowed(&pos, 5, 10));
    SearchTablebaseMen = 4;
    EXPECT_TRUE(eval_tablebase_allowed(&pos, 5, 10));
    search_settings_set_flags(search_flags() & ~OPTION_USE_TABLEBASES);
    EXPECT_FALSE(eval_tablebase_allowed(&pos, 1, EVAL_ROOT_DEPTH));
    // Bare kings: fewer than three men are never looked up.
    Position& kings = setup("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    search_settings_reset();
    SearchTablebaseMen = 5;
    EXPECT_FALSE(eval_tablebase_allowed(&kings, 1, EVAL_ROOT_DEPTH));
}

TEST_F(EvalFixture, TablebaseScores) {
    Position& pos = setup("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
    int score = 0;
    // Mate in 1 at the root is the best score a root move can have.
    EXPECT_EQ(eval_tablebase_result(&pos, WHITE, 1, 1, &score), RESULT_KIND_WIN);
    EXPECT_EQ(score, 8191);
    EXPECT_EQ(eval_tablebase_result(&pos, WHITE, 4, 3, &score), RESULT_KIND_WIN);
    EXPECT_EQ(score, 8194 - 4 - 6);
    EXPECT_EQ(eval_tablebase_result(&pos, BLACK, 2, -1, &score), RESULT_KIND_LOSS);
    EXPECT_EQ(score, 2 + 2 - 8193);
    EXPECT_EQ(eval_tablebase_result(&pos, BLACK, 1, 0, &score), RESULT_KIND_DRAW);
    EXPECT_EQ(score, -20 - 1);
    // While swindling a drawn position is played on.
    SwindleActive = 1;
    score = 77;
    EXPECT_EQ(eval_tablebase_result(&pos, BLACK, 1, 0, &score), RESULT_KIND_NONE);
    EXPECT_EQ(score, 77);
}

}  // namespace
