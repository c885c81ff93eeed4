// The game record: playing, taking back and replaying moves, the notes the
// time control writes, rebasing within 400 plies, and repetition counts.
#include <gtest/gtest.h>

#include <cstring>

#include "board/board.h"
#include "board/game.h"
#include "book/book.h"
#include "search/search.h"
#include "tests/common/board_check.h"

namespace {

// Plays coordinate or SAN text for the side to move; 1 when it was played.
int play(const char* text) {
    SideToMove = root_position().side_to_move;
    Move m = move_from_text(text);
    if (m == 0) return 0;
    return game_play_move(static_cast<int>(root_position().side_to_move), m);
}

void play_all(std::initializer_list<const char*> moves) {
    for (const char* m : moves) ASSERT_EQ(play(m), 1) << m;
}

const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

TEST(GamePlay, RecordsMovesByGamePly) {
    ASSERT_EQ(1, setup_fen(START));
    play_all({"e2e4", "e7e5", "g1f3"});
    EXPECT_EQ(GamePly, 4);
    EXPECT_EQ(root_position().ply, 4);
    EXPECT_EQ(GameRecord[4].move & 0xfff, make_move(6, 21));
    EXPECT_EQ(GameRecord[4].side, WHITE);
    EXPECT_EQ(GameRecord[2].move & 0xfff, make_move(12, 28));
    EXPECT_EQ(GameRecord[4].san_depth & 31, static_cast<u16>(KNIGHT));
    // A checking move keeps the check bit, and game_record_get hands it out.
    play_all({"f7f6", "f3e5", "f6e5", "d1h5"});
    EXPECT_TRUE(GameRecord[8].move & MOVE_CHECK_BIT);
    EXPECT_TRUE(game_record_get(8).move & MOVE_CHECK_BIT);
    EXPECT_EQ(GameRecord[8].check_word, UNDO_FLAG_CHECK);
    EXPECT_TRUE(board_check_consistency(root_position()).empty());
}

TEST(GamePlay, RefusesWhatTheBoardDoesNotAllow) {
    ASSERT_EQ(1, setup_fen("4k3/8/8/8/8/8/4r3/R3K3 w Q - 0 1"));
    u32 key_a = root_position().key_a;
    // Not pseudo-legal, not the side to move, leaving the king attacked.
    EXPECT_EQ(game_play_move(WHITE, make_move(0, 63)), 0);
    EXPECT_EQ(game_play_move(BLACK, make_move(12, 4)), 0);
    EXPECT_EQ(game_play_move(WHITE, make_move(0, 8)), 0);      // Ra2 leaves the king in check
    EXPECT_EQ(game_play_move(WHITE, make_move(4, 2, MOVE_CASTLE)), 0);  // castling in check
    EXPECT_EQ(root_position().ply, 1);
    EXPECT_EQ(root_position().key_a, key_a);
    EXPECT_EQ(GamePly, 1);
    EXPECT_EQ(game_play_move(WHITE, make_move(4, 12)), 1);  // Kxe2
    EXPECT_TRUE(board_check_consistency(root_position()).empty());
    // Nothing to take back below the start position; nothing to replay past it.
    ASSERT_EQ(1, setup_fen(START));
    game_take_back_move();
    EXPECT_EQ(root_position().ply, 1);
    EXPECT_TRUE(board_check_consistency(root_position()).empty());
}

TEST(GamePlay, TakeBackAndReplayKeepTheRecord) {
    ASSERT_EQ(1, setup_fen(START));
    play_all({"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6"});
    game_record_set(7, 1500, 0x30, 77, 9);
    game_record_set(6, 1000, 0x10, -20, 8);
    GameMoveRecord before = GameRecord[7];
    u32 key_a = root_position().key_a, key_b = root_position().key_b;
    game_take_back_move();
    EXPECT_EQ(root_position().ply, 6);
    EXPECT_EQ(root_position().last_to_square, 33);  // b5, from the record of Bb5
    EXPECT_TRUE(board_check_consistency(root_position()).empty());
    ASSERT_EQ(game_play_move(WHITE ^ 1, 0), 1);
    EXPECT_EQ(root_position().key_a, key_a);
    EXPECT_EQ(root_position().key_b, key_b);
    EXPECT_EQ(std::memcmp(&before, &GameRecord[7], sizeof before), 0);
    EXPECT_EQ(game_record_get(7).score, 77);
    EXPECT_EQ(game_record_get(7).move_time_ms, 1500);
    EXPECT_EQ(game_record_get(7).san_depth >> 10, 9);
    // A score of -32768 takes over the negated score of the ply before.
    game_record_set(7, 100, 0x10, -32768, 0);
    EXPECT_EQ(GameRecord[7].score, 20);
    EXPECT_EQ(GameRecord[7].san_depth >> 10, 1);
    // Taking back everything returns to the start position.
    for (int i = 0; i < 6; ++i) game_take_back_move();
    EXPECT_EQ(root_position().ply, 1);
    EXPECT_EQ(root_position().last_to_square, 0);
    EXPECT_TRUE(board_check_consistency(root_position()).empty());
}

TEST(GameRepetition, CountsAlongShufflesCapturesCastlingAndTakeBack) {
    ASSERT_EQ(1, setup_fen(START));
    const Position& pos = root_position();
    play_all({"g1f3", "g8f6", "f3g1", "f6g8"});
    EXPECT_EQ(game_count_repetitions(pos), 1);  // the start position, 4 plies back
    play_all({"g1f3", "g8f6", "f3g1", "f6g8"});
    EXPECT_EQ(game_count_repetitions(pos), 2);
    EXPECT_EQ(game_is_repetition(pos, pos.ply), 1);
    // Across a take-back and its replay.
    game_take_back_move();
    EXPECT_EQ(game_count_repetitions(pos), 1);  // the position after the first Nf3-g1
    ASSERT_EQ(game_play_move(BLACK, 0), 1);
    EXPECT_EQ(game_count_repetitions(pos), 2);
    // A pawn move and a capture reset the horizon.
    play_all({"e2e4", "d7d5", "e4d5", "d8d5"});
    play_all({"b1c3", "d5d8", "c3b1", "d8d5"});
    EXPECT_EQ(game_count_repetitions(pos), 1);
    EXPECT_EQ(game_is_repetition(pos, pos.ply), 1);

    // Castling rights are part of the position: the same board after the rooks
    // went out and back is no repetition of the one with the rights.
    ASSERT_EQ(1, setup_fen("r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1"));
    play_all({"a1b1", "a8b8", "b1a1", "b8a8"});
    EXPECT_EQ(game_count_repetitions(pos), 0);
    play_all({"a1b1", "a8b8", "b1a1", "b8a8"});
    EXPECT_EQ(game_count_repetitions(pos), 1);
    // Castling itself is not irreversible for the count, but nothing repeats the
    // position before it.
    play_all({"e1g1", "e8g8", "g1h1", "g8h8", "h1g1", "h8g8"});
    EXPECT_EQ(game_count_repetitions(pos), 1);
}

TEST(GameRebase, LongGamesStayInTheRecordAndKeepTheirMoveNumbers) {
    // Without any capture or pawn move, and after e4 e5 (irreversible at ply 3).
    for (int variant = 0; variant < 2; ++variant) {
        ASSERT_EQ(1, setup_fen(START));
        const Position& pos = root_position();
        if (variant == 1) play_all({"e2e4", "e7e5"});
        LastBookPly = 3;
        i32 number = GamePly + GamePlyBase;
        i32 book_distance = pos.ply - LastBookPly;
        const char* shuffle_w[] = {"g1f3", "f3g1"};
        const char* shuffle_b[] = {"g8f6", "f6g8"};
        for (int i = 0; i < 900; ++i) {
            bool white = pos.side_to_move == WHITE;
            const char* m = white ? shuffle_w[(i / 2) % 2] : shuffle_b[(i / 2) % 2];
            ASSERT_EQ(play(m), 1) << i;
            ASSERT_LT(pos.ply, GAME_RECORD_PLIES);
            ASSERT_LE(pos.ply, GAME_REBASE_PLY + 1);
            ASSERT_EQ(GamePly + GamePlyBase, number + i + 1) << i;
            ASSERT_EQ(pos.ply - LastBookPly, book_distance + i + 1) << i;
            ASSERT_GE(pos.last_irreversible_ply, 1);
        }
        EXPECT_TRUE(board_check_consistency(pos).empty());
        EXPECT_GE(game_count_repetitions(pos), 1);
        for (int i = 0; i < 50; ++i) game_take_back_move();
        EXPECT_TRUE(board_check_consistency(pos).empty());
        EXPECT_GE(pos.ply, 1);
    }
    LastBookPly = -1;
}

}  // namespace
