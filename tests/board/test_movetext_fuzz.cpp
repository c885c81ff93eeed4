// Hostile move text: mutated coordinate and SAN texts of real moves, random
// texts and over-long ones through move_from_text on the fixture positions.
// What the reader returns goes through the move gate as the "position"
// command does; whatever the gate lets through must be a legal move of the
// position, or be refused when played, and leave the position intact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/game.h"
#include "tests/common/board_check.h"
#include "tests/common/rng.h"
#include "tests/common/epd.h"
#include "tests/common/test_moves.h"

namespace {

constexpr const char MOVE_ALPHABET[] = "abcdefgh12345678xX-=+#!?;NBRQKPnbrqkpO0 ";

char move_char(Rng& rng) { return MOVE_ALPHABET[rng.below(sizeof MOVE_ALPHABET - 1)]; }

std::string mutate(Rng& rng, std::string text) {
    for (int steps = 1 + rng.below(2); steps > 0; --steps) {
        int at = text.empty() ? 0 : rng.below(static_cast<int>(text.size()));
        switch (rng.below(5)) {
            case 0:
                if (!text.empty()) text[at] = move_char(rng);
                break;
            case 1:
                if (!text.empty()) text.erase(at, 1);
                break;
            case 2: text.insert(text.begin() + at, move_char(rng)); break;
            case 3: text.resize(at); break;
            default: text.insert(0, std::string(1 + rng.below(100), move_char(rng))); break;
        }
    }
    return text;
}

std::vector<Move> sorted_codes(const std::vector<Move>& moves) {
    std::vector<Move> codes;
    for (Move m : moves) codes.push_back(static_cast<Move>(m & ~MOVE_CHECK_BIT));
    std::sort(codes.begin(), codes.end());
    return codes;
}

class MoveTextFuzz : public ::testing::Test {
protected:
    void TearDown() override { game_new_startpos(); }

    // One text on the root position, whose legal moves are `legal`.
    bool check_text(const std::string& text, const std::vector<Move>& legal) {
        Position& pos = root_position();
        std::memcpy(static_cast<void*>(before.get()), &pos, sizeof pos);
        const Move read = move_from_text(text.c_str());
        if (read == 0) return true;
        Move m = read;
        const int side = static_cast<int>(SideToMove);
        if (!movegen_is_pseudo_legal(pos, side, &m)) {
            EXPECT_EQ(std::memcmp(before.get(), &pos, sizeof pos), 0) << text;
            return !HasFailure();
        }
        const bool listed = std::binary_search(legal.begin(), legal.end(), static_cast<Move>(m & ~MOVE_CHECK_BIT));
        if (!game_play_move(side, m)) {
            EXPECT_FALSE(listed) << "legal move refused: " << text;
            expect_same_board(text);
            return !HasFailure();
        }
        ++played;
        EXPECT_TRUE(listed) << "illegal move played: " << text << " as "
                            << move_to_text(m, TEXT_COORDINATE | TEXT_NO_FILL);
        EXPECT_EQ(board_check_consistency(pos), "") << text;
        game_take_back_move();
        expect_same_board(text);
        return !HasFailure();
    }

    // Playing a game move resets the undo stack to its base, so the board and
    // its keys are what must come back, not every field.
    void expect_same_board(const std::string& text) {
        const Position& pos = root_position();
        EXPECT_EQ(std::memcmp(before->piece_type, pos.piece_type, 64), 0) << text;
        EXPECT_EQ(std::memcmp(before->piece_colour, pos.piece_colour, 64), 0) << text;
        EXPECT_EQ(std::memcmp(before->moved_count, pos.moved_count, 64), 0) << text;
        EXPECT_EQ(before->key_a, pos.key_a) << text;
        EXPECT_EQ(before->key_b, pos.key_b) << text;
        EXPECT_EQ(before->ep_square, pos.ep_square) << text;
        EXPECT_EQ(before->side_to_move, pos.side_to_move) << text;
        EXPECT_EQ(board_check_consistency(pos), "") << text;
    }

    std::unique_ptr<Position> before = std::make_unique<Position>();
    int played = 0;
};

TEST_F(MoveTextFuzz, MutatedAndRandomTexts) {
    Rng rng{0x0e2e4001};
    std::vector<EpdLine> lines = read_epd("perft.epd");
    for (const EpdLine& line : read_epd("perft960.epd"))
        if (rng.chance(15)) lines.push_back(line);
    ASSERT_GT(lines.size(), 150u);
    const std::string overlong(5000, 'a');
    for (const EpdLine& line : lines) {
        ASSERT_EQ(setup_fen(line.fen.c_str()), 1) << line.fen;
        Position& pos = root_position();
        const std::vector<Move> legal = sorted_codes(test_legal_moves(pos));
        std::vector<std::string> texts;
        for (Move m : test_legal_moves(pos)) {
            std::string coordinate = move_to_text(m, TEXT_COORDINATE | TEXT_NO_FILL);
            u32 san = move_san_disambiguation(m) & 0x1f;
            std::string short_form = move_to_text(m, san | TEXT_SAN | TEXT_NO_FILL);
            texts.push_back(mutate(rng, coordinate));
            texts.push_back(mutate(rng, short_form));
            texts.push_back(overlong + coordinate);
            texts.push_back(short_form + std::string(1 + rng.below(70), "+#!?;"[rng.below(5)]));
        }
        for (int i = 0; i < 40; ++i) {
            std::string text(rng.below(i < 30 ? 8 : 200), ' ');
            for (char& c : text) c = i % 3 ? move_char(rng) : static_cast<char>(1 + rng.below(255));
            texts.push_back(text);
        }
        for (const std::string& text : texts) ASSERT_TRUE(check_text(text, legal)) << line.fen;
    }
    EXPECT_GT(played, 2000);  // many texts still name real moves
}

// The reader works from the end of the text, however long it is: a word
// must not pass as a move because its head would.
TEST(MoveTextLength, LongWordsAreReadFromTheirEnd) {
    game_new_startpos();
    const std::string head(62, 'x');
    struct Case {
        std::string text;
        Move move;
    } cases[] = {
        {std::string(100, 'x') + "e2e4", make_move(12, 28)},
        {std::string(4000, 'x') + "g1f3", make_move(6, 21)},
        {head + "e4" + "zzz", 0},
        {"e2e4" + std::string(100, 'z'), 0},
        {head + "e4", make_move(12, 28)},
    };
    for (const Case& c : cases) EXPECT_EQ(move_from_text(c.text.c_str()), c.move) << c.text.size();
}

}  // namespace
