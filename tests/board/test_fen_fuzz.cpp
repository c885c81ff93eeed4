// Hostile FEN text: mutated fixture positions, random boards and random bytes
// through fen_parse. Whatever the text, the root Position afterwards is either
// the new position, consistent and with one king a side, or the old one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/attack.h"
#include "board/board.h"
#include "board/game.h"
#include "tests/common/board_check.h"
#include "tests/common/rng.h"
#include "tests/common/epd.h"
#include "tests/common/test_moves.h"

namespace {

constexpr const char* HAND_FENS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 12",
    "r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1",
    "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
    "{note} 8/P6k/8/8/8/8/p6K/8 b - - 99 200",
    "7k/8/8/8/8/8/8/K7 w - - 0 1",
};

// Characters that mean something to the reader.
constexpr const char FEN_ALPHABET[] = "pnbrqkPNBRQK0123456789/ -wbKQkqABCDEFGHabcdefghx{}\t";

char alphabet_char(Rng& rng) { return FEN_ALPHABET[rng.below(sizeof FEN_ALPHABET - 1)]; }
char any_byte(Rng& rng) { return static_cast<char>(1 + rng.below(255)); }

std::vector<std::string> split_fields(const std::string& fen) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (at < fen.size()) {
        std::size_t end = fen.find(' ', at);
        if (end == std::string::npos) end = fen.size();
        if (end > at) fields.push_back(fen.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

std::string join_fields(const std::vector<std::string>& fields) {
    std::string text;
    for (const std::string& f : fields) text += (text.empty() ? "" : " ") + f;
    return text;
}

std::string mutate(Rng& rng, std::string text, const std::vector<std::string>& sources) {
    int steps = 1 + rng.below(3);
    for (int i = 0; i < steps; ++i) {
        int at = text.empty() ? 0 : rng.below(static_cast<int>(text.size()));
        std::vector<std::string> fields = split_fields(text);
        int field = fields.empty() ? 0 : rng.below(static_cast<int>(fields.size()));
        switch (rng.below(11)) {
            case 0:
                if (!text.empty()) text[at] = rng.chance(70) ? alphabet_char(rng) : any_byte(rng);
                break;
            case 1:
                if (!text.empty()) text.erase(at, 1 + rng.below(4));
                break;
            case 2: text.insert(text.begin() + at, rng.chance(70) ? alphabet_char(rng) : any_byte(rng)); break;
            case 3: text.resize(at); break;
            case 4:  // a field twice
                if (!fields.empty()) fields.insert(fields.begin() + field, fields[field]);
                text = join_fields(fields);
                break;
            case 5:  // a field missing
                if (!fields.empty()) fields.erase(fields.begin() + field);
                text = join_fields(fields);
                break;
            case 6: {  // a huge or odd number in place of a field
                std::string digits(1 + rng.below(40), '9');
                if (rng.chance(30)) digits[0] = '-';
                if (!fields.empty()) fields[field] = digits;
                text = join_fields(fields);
                break;
            }
            case 7: {  // an overlong rank
                std::string rank;
                const char* fill[] = {"p", "K", "1", "8", "Qq", "11111111"};
                const char* piece = fill[rng.below(6)];
                for (int n = 8 + rng.below(300); n > 0; --n) rank += piece;
                if (!fields.empty()) {
                    std::string& f = fields[0];
                    std::size_t slash = f.find('/');
                    f = rank + (slash == std::string::npos ? "" : f.substr(slash));
                }
                text = join_fields(fields);
                break;
            }
            case 8: {  // the head of one position with the tail of another
                const std::string& other = sources[rng.below(static_cast<int>(sources.size()))];
                text = text.substr(0, at) + other.substr(rng.below(static_cast<int>(other.size())));
                break;
            }
            case 9: {  // comments, closed or not
                const char* comments[] = {"{", "}", "{x}", "{{}}", "{}{}", "{ 8/8 w }"};
                text.insert(at, comments[rng.below(6)]);
                break;
            }
            default:  // a long run of one character
                text.insert(at, std::string(1 + rng.below(5000), rng.chance(50) ? alphabet_char(rng) : any_byte(rng)));
                break;
        }
    }
    return text;
}

// A random board, mostly with one king a side, then random side, rights and
// en-passant fields: texts that pass the reader and test the set-up itself.
std::string random_board(Rng& rng) {
    char board[64];
    int density = 5 + rng.below(60);
    for (char& c : board) c = rng.chance(density) ? "PNBRQpnbrq"[rng.below(10)] : '.';
    for (char king : {'K', 'k'}) {
        int n = rng.chance(90) ? 1 : rng.below(3);
        for (int i = 0; i < n; ++i) board[rng.below(64)] = king;
    }
    std::string text;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            char c = board[rank * 8 + file];
            if (c == '.') {
                ++empty;
                continue;
            }
            if (empty) text += static_cast<char>('0' + empty);
            empty = 0;
            text += c;
        }
        if (empty) text += static_cast<char>('0' + empty);
        if (rank) text += '/';
    }
    text += rng.chance(50) ? " w " : " b ";
    const char* rights[] = {"-", "KQkq", "KQ", "kq", "Kq", "HAha", "BGbg", "Aa", "Hh", "CEce", "KQkqHAha"};
    text += rights[rng.below(11)];
    text += ' ';
    text += rng.chance(50) ? std::string("-")
                           : std::string(1, static_cast<char>('a' + rng.below(8))) +
                                 static_cast<char>('1' + rng.below(8));
    text += " 0 1";
    return text;
}

class FenFuzz : public ::testing::Test {
protected:
    void SetUp() override {
        sources.assign(std::begin(HAND_FENS), std::end(HAND_FENS));
        for (const char* file : {"perft.epd", "perft960.epd"})
            for (const EpdLine& line : read_epd(file)) sources.push_back(line.fen);
        ASSERT_GT(sources.size(), 100u);
        game_new_startpos();
    }
    void TearDown() override { game_new_startpos(); }

    // Runs one text and checks the outcome; false after the first failure.
    // With play, every legal move of an accepted position is made, checked
    // and unmade.
    bool check_text(const std::string& text, bool play = false) {
        Position& pos = root_position();
        std::memcpy(static_cast<void*>(before.get()), &pos, sizeof pos);
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back(0);
        const u8 from_setup = GameFromSetup;
        GameFromSetup = 0xff;  // left alone unless the set-up ran
        const int result = fen_parse(buffer.data());
        const bool set_up = GameFromSetup != 0xff;
        const std::string shown = text.size() > 200 ? text.substr(0, 200) + "..." : text;
        if (!set_up) {
            GameFromSetup = from_setup;
            EXPECT_EQ(std::memcmp(before.get(), &pos, sizeof pos), 0) << "changed without set-up: " << shown;
            return !HasFailure();
        }
        std::string error = board_check_consistency(pos);
        EXPECT_EQ(error, "") << shown;
        int kings[2] = {};
        for (int s = 0; s < 64; ++s)
            if (pos.piece_type[s] == KING) ++kings[pos.piece_colour[s]];
        EXPECT_TRUE(kings[WHITE] == 1 && kings[BLACK] == 1) << shown;
        EXPECT_EQ(pos.side_to_move, SideToMove) << shown;
        if (result == 0) {
            EXPECT_EQ(std::memcmp(before->piece_type, pos.piece_type, 64), 0) << "board not restored: " << shown;
            EXPECT_EQ(pos.side_to_move, before->side_to_move) << shown;
        } else {
            ++accepted;
            if (play && error.empty()) check_moves(shown);
        }
        return !HasFailure();
    }

    // The engine's generator must agree with the plain one of the tests, and
    // every legal move must keep the position consistent. Hanging values are
    // left out here: four minor pieces bearing on a square fall into the
    // exchange class of one pawn, and the value the square got then may stay
    // once one of them leaves (the dirty rules assume monotone classes).
    // Everything else is checked on a copy with every value recomputed; each
    // move starts from the set-up position itself.
    void check_moves(const std::string& shown) {
        SearchTree& tree = root_tree();
        Position& pos = tree.position;
        std::memcpy(static_cast<void*>(start.get()), &pos, sizeof pos);
        const int side = static_cast<int>(pos.side_to_move);
        const int n = movegen_all(tree, side, 1, 0);
        std::vector<Move> engine_moves;
        for (int i = 0; i < n; ++i) {
            const Move m = tree.movelist(1)[i].move;
            std::memcpy(static_cast<void*>(&pos), start.get(), sizeof pos);
            board_make_move(pos, m);
            if (!board_king_left_attacked(pos, side)) {
                engine_moves.push_back(static_cast<Move>(m & ~MOVE_CHECK_BIT));
                std::memcpy(static_cast<void*>(fixed.get()), &pos, sizeof pos);
                fixed->dirty_set[WHITE] = fixed->dirty_set[BLACK] = 0xffff;
                attack_update_hanging(*fixed);
                EXPECT_EQ(board_check_consistency(*fixed), "")
                    << shown << " after " << move_to_text(m, TEXT_COORDINATE);
            }
            if (HasFailure()) return;
        }
        std::memcpy(static_cast<void*>(&pos), start.get(), sizeof pos);
        // No under-promotion to a type whose count field is full.
        const u32 sig = pos.material_signature[side];
        std::vector<Move> expected;
        for (Move m : test_legal_moves(pos)) {
            const int kind = move_kind(m);
            if ((kind == MOVE_PROMOTE_KNIGHT && signature_knights(sig) >= 3) ||
                (kind == MOVE_PROMOTE_ROOK && signature_rooks(sig) >= 3) ||
                (kind == MOVE_PROMOTE_BISHOP && signature_bishops(sig) >= 3))
                continue;
            expected.push_back(static_cast<Move>(m & ~MOVE_CHECK_BIT));
        }
        std::sort(engine_moves.begin(), engine_moves.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(engine_moves, expected) << shown;
    }

    std::vector<std::string> sources;
    std::unique_ptr<Position> before = std::make_unique<Position>();
    std::unique_ptr<Position> start = std::make_unique<Position>();
    std::unique_ptr<Position> fixed = std::make_unique<Position>();
    int accepted = 0;
};

TEST_F(FenFuzz, MutatedPositions) {
    Rng rng{0x5eed0001};
    for (int i = 0; i < 20000; ++i) {
        // Now and then start again from a clean position; otherwise each text
        // meets whatever the last one left.
        if (i % 50 == 0) {
            ASSERT_EQ(setup_fen(sources[rng.below(static_cast<int>(sources.size()))].c_str()), 1);
        }
        const std::string& base = sources[rng.below(static_cast<int>(sources.size()))];
        ASSERT_TRUE(check_text(mutate(rng, base, sources))) << "case " << i;
    }
    EXPECT_GT(accepted, 2000);
}

TEST_F(FenFuzz, RandomBoards) {
    Rng rng{0x5eed0002};
    for (int i = 0; i < 20000; ++i) ASSERT_TRUE(check_text(random_board(rng), i % 4 == 0)) << "case " << i;
    EXPECT_GT(accepted, 1000);
}

TEST_F(FenFuzz, EveryByteInEveryField) {
    const std::string base = "r3k2r/pp1p1ppp/8/2pPp3/8/8/PPP2PPP/R3K2R w KQkq e6 0 1";
    std::vector<std::size_t> places{0, base.size()};
    for (std::size_t i = 0; i < base.size(); ++i)
        if (base[i] == ' ' || base[i] == '/') places.push_back(i + 1);
    for (int byte = 1; byte < 256; ++byte) {
        for (std::size_t at : places) {
            std::string replaced = base, inserted = base;
            if (at < base.size()) replaced[at] = static_cast<char>(byte);
            inserted.insert(at, 1, static_cast<char>(byte));
            ASSERT_TRUE(check_text(replaced)) << "byte " << byte << " at " << at;
            ASSERT_TRUE(check_text(inserted)) << "byte " << byte << " at " << at;
        }
    }
}

TEST_F(FenFuzz, RandomBytes) {
    Rng rng{0x5eed0003};
    for (int i = 0; i < 5000; ++i) {
        std::string text(rng.below(i % 10 == 0 ? 5000 : 120), ' ');
        const bool field_chars = rng.chance(50);
        for (char& c : text) c = field_chars ? alphabet_char(rng) : any_byte(rng);
        ASSERT_TRUE(check_text(text)) << "case " << i;
    }
}

}  // namespace
