// Move text: the writer's forms, the reader's tolerance and its bounds, and
// SAN against an independent chess library over positions from random games.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/game.h"
#include "tests/common/board_check.h"
#include "tests/common/test_moves.h"

namespace {

int sq(const char* s) { return make_square(s[0] - 'a', s[1] - '1'); }
Move mv(const char* s, int kind = MOVE_QUIET) { return make_move(sq(s), sq(s + 2), kind); }

TEST(MoveToText, Forms) {
    struct Case {
        Move move;
        u32 flags;
        const char* text;
    };
    const Move check = MOVE_CHECK_BIT;
    const Case cases[] = {
        {mv("e2e4"), MOVE_TEXT_UCI, "e2e4 "},
        {mv("e7e8", MOVE_PROMOTE_QUEEN), MOVE_TEXT_UCI, "e7e8q "},
        {mv("e7d8", MOVE_PROMOTE_KNIGHT), MOVE_TEXT_UCI, "e7d8n "},
        {static_cast<Move>(mv("e2e4") | check), TEXT_COORDINATE, "e2e4    "},  // no check sign
        {mv("e1h1", MOVE_CASTLE), MOVE_TEXT_UCI, "e1h1 "},                    // Chess960 as stored
        {0, MOVE_TEXT_UCI, "        "},
        // SAN: the PGN writer's flags, SAN word | 0x6000.
        {mv("e7e8", MOVE_PROMOTE_QUEEN), 1 | TEXT_SAN | TEXT_NO_FILL, "e8Q"},
        {mv("e7d8", MOVE_PROMOTE_ROOK), 1 | TEXT_SAN | TEXT_NO_FILL, "exd8R"},
        {mv("e5d6", MOVE_EN_PASSANT), 1 | TEXT_SAN | TEXT_NO_FILL, "exd6"},
        {mv("e2e4"), 1 | TEXT_SAN | TEXT_NO_FILL, "e4"},
        {mv("b8d7", MOVE_CAPTURE), KNIGHT | TEXT_FROM_FILE | TEXT_SAN | TEXT_NO_FILL, "Nbxd7"},
        {mv("a1d1"), QUEEN | TEXT_FROM_FILE | TEXT_FROM_RANK | TEXT_SAN | TEXT_NO_FILL, "Qa1d1"},
        {mv("f3d2"), KNIGHT | TEXT_FROM_RANK | TEXT_SAN | TEXT_NO_FILL, "N3d2"},
        {static_cast<Move>(mv("e1g1", MOVE_CASTLE) | check), KING | TEXT_SAN | TEXT_NO_FILL, "O-O+"},
        {mv("e8c8", MOVE_CASTLE), KING | TEXT_SAN | TEXT_NO_FILL, "O-O-O"},
        {mv("d1b1", MOVE_CASTLE), KING | TEXT_SAN | TEXT_NO_FILL, "O-O-O"},  // Chess960, rook on the left
        {static_cast<Move>(mv("h5f7", MOVE_CAPTURE) | check), QUEEN | TEXT_SAN | TEXT_MATE | TEXT_NO_FILL, "Qxf7#"},
        // Filling: 7 in SAN form, 8 otherwise; the long form.
        {mv("e2e4"), 1 | TEXT_SAN, "e4     "},
        {mv("e2e4"), 0, "e2-e4   "},
        {mv("d4e5", MOVE_CAPTURE), 0, "d4xe5   "},
        // Marks after the check sign; an index without a mark ends the text.
        {static_cast<Move>(mv("g1f3") | check), KNIGHT | TEXT_SAN | 0x100, "Nf3+!  "},
        {mv("g1f3"), KNIGHT | TEXT_SAN | 0x200, "Nf3?   "},
        {mv("g1f3"), KNIGHT | TEXT_SAN | 0x700, "Nf3"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(move_to_text(c.move, c.flags), c.text) << c.text;
    }
    EXPECT_STREQ(move_to_text(mv("g1f3"), KNIGHT | TEXT_SAN | 0x300), "Nf3\xe7   ");
}

struct ReadCase {
    const char* fen;
    const char* text;
    Move expected;  // 0: rejected
};

void check_reading(const ReadCase* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const ReadCase& c = cases[i];
        ASSERT_EQ(1, setup_fen(c.fen)) << c.fen;
        EXPECT_EQ(move_from_text(c.text), c.expected) << c.fen << " \"" << c.text << "\"";
    }
}

TEST(MoveFromText, CoordinateAndShortAlgebraic) {
    const char* promo = "k7/4P3/8/8/8/8/8/4K3 w - - 0 1";
    const char* start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    const char* pawns = "4k3/8/8/8/8/2n5/1P1BP3/4K3 w - - 0 1";
    const ReadCase cases[] = {
        {promo, "e7e8q", mv("e7e8", MOVE_PROMOTE_QUEEN)},
        {promo, "e7e8Q", mv("e7e8", MOVE_PROMOTE_QUEEN)},
        {promo, "e7e8=Q", mv("e7e8", MOVE_PROMOTE_QUEEN)},
        {promo, "e7e8n", mv("e7e8", MOVE_PROMOTE_KNIGHT)},
        {promo, "e7e8", mv("e7e8")},  // the gate adds the queen
        {promo, "e8=R+", mv("e7e8", MOVE_PROMOTE_ROOK)},
        {start, "Nf3+", mv("g1f3")},
        {start, "Nf3!?", mv("g1f3")},
        {start, "Ng1f3", mv("g1f3")},
        {start, "e4", mv("e2e4")},
        {start, "e3", mv("e2e3")},
        {start, "e2-e4", mv("e2e4")},
        {start, "e5", 0},  // no own pawn behind
        {start, "Nf4", 0},
        {start, "Bf1c4", mv("f1c4")},  // read as named; the gate rejects it
        {start, "Qf1c4", 0},  // no queen on f1
        {pawns, "bxc3", mv("b2c3")},
        {pawns, "Bxc3", mv("d2c3")},
        {pawns, "bc3", mv("b2c3")},
        {pawns, "e3", mv("e2e3")},
        {pawns, "dxe3", 0},  // a file hint naming another file is no push
        // Rooks a1 and f1: Rae1 names the a1 rook, Re1 none.
        {"4k3/8/8/8/8/8/8/R4RK1 w - - 0 1", "Rae1", mv("a1e1")},
        {"4k3/8/8/8/8/8/8/R4RK1 w - - 0 1", "Re1", 0},
        // Rooks a1 and e4: with e4 pinned by the bishop d3, Re1 names the free one.
        {"1k6/7K/8/8/4R3/8/8/R7 w - - 0 1", "Re1", 0},
        {"1k6/7K/8/8/4R3/3b4/8/R7 w - - 0 1", "Re1", mv("a1e1")},
        {"1k6/7K/8/8/4R3/3b4/8/R7 w - - 0 1", "Ree1", 0},
        // A king is never taken for pinned.
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "Kd2", mv("e1d2")},
        // Black promotes on a1 (square 0 is no en-passant square).
        {"4k3/8/8/8/8/8/p7/4K3 b - - 0 1", "a1Q", mv("a2a1", MOVE_PROMOTE_QUEEN)},
        // Squares computed for a push stay on the board.
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "a2", 0},
        {"4k3/8/8/8/8/8/8/4K3 b - - 0 1", "h7", 0},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "a1", 0},
        // Short and broken texts.
        {start, "", 0},
        {start, "e", 0},
        {start, "4", 0},
        {start, "+", 0},
        {start, "=Q", 0},
        {start, "e9", 0},
        {start, "i4", 0},
        {start, "O-O", 0},
        {start, "Xe4", 0},
    };
    check_reading(cases, sizeof cases / sizeof cases[0]);
    EXPECT_EQ(move_from_text(nullptr), 0);
}

TEST(MoveSan, DisambiguationSetsFileAndRankBits) {
    struct Case {
        const char* fen;
        const char* move;
        u32 word;
    };
    const Case cases[] = {
        // Three queens a1, g1, d8, Qa1-d1: both others on other files.
        {"3Q4/8/8/7k/8/8/8/Q5QK w - - 0 1", "a1d1", QUEEN | TEXT_FROM_FILE},
        // Queens a1, a3 and c1 to b2: file and rank both needed.
        {"6k1/8/8/8/8/Q7/8/Q1Q4K w - - 0 1", "a1b2", QUEEN | TEXT_FROM_FILE | TEXT_FROM_RANK},
        // Knights b1 and b3 to d2: the rank.
        {"7k/8/8/8/8/1N6/8/1N5K w - - 0 1", "b1d2", KNIGHT | TEXT_FROM_RANK},
        // Knights b1 and f1 to d2: the file; a lone knight nothing.
        {"7k/8/8/8/8/8/8/1N3N1K w - - 0 1", "f1d2", KNIGHT | TEXT_FROM_FILE},
        {"7k/8/8/8/8/8/8/1N5K w - - 0 1", "b1d2", KNIGHT},
        // A pinned second rook still counts (pins are not used).
        {"1k6/7K/8/8/4R3/3b4/8/R7 w - - 0 1", "a1e1", ROOK | TEXT_FROM_FILE},
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "e2e4", PAWN},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(1, setup_fen(c.fen)) << c.fen;
        EXPECT_EQ(move_san_disambiguation(mv(c.move)), c.word) << c.fen << " " << c.move;
    }
    ASSERT_EQ(1, setup_fen("3Q4/8/8/7k/8/8/8/Q5QK w - - 0 1"));
    u32 word = move_san_disambiguation(mv("a1d1"));
    EXPECT_STREQ(move_to_text(mv("a1d1"), (word & 31) | TEXT_SAN | TEXT_NO_FILL), "Qad1");
}

}  // namespace

namespace {

// Legal moves of the side to move at search ply 2 (the root list is in use).
int legal_replies() {
    Position& pos = root_position();
    int n = movegen_all(root_tree(), static_cast<int>(pos.side_to_move), 2, 0);
    const MoveEntry* list = root_tree().movelist(2);
    int legal = 0;
    for (int i = 0; i < n; ++i) {
        board_make_move(pos, list[i].move);
        legal += !board_king_left_attacked(pos, static_cast<int>(pos.side_to_move) ^ 1);
        board_unmake_move(pos);
    }
    return legal;
}

std::string without_equals(std::string san) {
    size_t at = san.find('=');
    if (at != std::string::npos) san.erase(at, 1);
    return san;
}

// Another piece of the mover's type that reaches the square by the board
// scan, but whose move there the library does not list: a pinned one. Its
// square, or -1.
int pinned_twin(const Position& pos, Move m, const std::vector<std::pair<Move, std::string>>& legal) {
    const int type = pos.piece_type[move_from(m)];
    for (Move other : test_pseudo_legal_moves(pos)) {
        if (move_to(other) != move_to(m) || move_from(other) == move_from(m) ||
            pos.piece_type[move_from(other)] != type)
            continue;
        bool listed = false;
        for (const auto& entry : legal)
            listed |= move_from(entry.first) == move_from(other) && move_to(entry.first) == move_to(other);
        if (!listed) return move_from(other);
    }
    return -1;
}

// SAN of every legal move of several hundred positions from random games and
// three with pinned twins, as an independent library writes it
// (tests/fixtures/san_reference.txt), and back.
// Differences on purpose: no "=" before the promotion piece, and a pinned
// piece that could otherwise reach the square still asks for disambiguation.
TEST(MoveSan, MatchesAnIndependentLibraryAndReadsBack) {
    std::ifstream in(std::string(TOLVAN_FIXTURES) + "/san_reference.txt");
    std::string line;
    int positions = 0, moves = 0, pinned_differences = 0;
    Position& pos = root_position();
    while (std::getline(in, line)) {
        size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        std::string fen = line.substr(0, tab);
        ASSERT_EQ(1, setup_fen(fen.c_str())) << fen;
        ++positions;
        std::istringstream pairs(line.substr(tab + 1));
        std::string pair;
        std::vector<std::pair<Move, std::string>> expected;
        while (pairs >> pair) {
            size_t colon = pair.find(':');
            std::string uci = pair.substr(0, colon), san = without_equals(pair.substr(colon + 1));
            Move m = move_from_text(uci.c_str());
            ASSERT_NE(m, 0) << fen << " " << uci;
            ASSERT_EQ(movegen_is_pseudo_legal(pos, static_cast<int>(pos.side_to_move), &m), 1) << fen << " " << uci;
            EXPECT_STREQ(move_to_text(m, TEXT_COORDINATE | TEXT_NO_FILL), uci.c_str());
            expected.push_back({m, san});
        }
        for (auto& [m, san] : expected) {
            ++moves;
            u32 word = move_san_disambiguation(m);
            board_make_move(pos, m);
            bool check = (pos.undo_top()->flags & UNDO_FLAG_CHECK) != 0;
            bool mate = check && legal_replies() == 0;
            board_unmake_move(pos);
            Move shown = static_cast<Move>(m | (check ? MOVE_CHECK_BIT : 0));
            std::string ours = move_to_text(shown, (word & 31) | TEXT_SAN | TEXT_NO_FILL | (mate ? TEXT_MATE : 0));
            if (ours != san) {
                // Only the file (or on the same file, the rank) that tells
                // the move from a pinned twin's is allowed.
                const int twin = pinned_twin(pos, m, expected);
                ASSERT_GE(twin, 0) << fen << " ours " << ours << " library " << san;
                const int from = move_from(m);
                const char extra = square_file(twin) != square_file(from) ? static_cast<char>('a' + square_file(from))
                                                                          : static_cast<char>('1' + square_rank(from));
                EXPECT_EQ(ours, san.substr(0, 1) + extra + san.substr(1)) << fen << " library " << san;
                ++pinned_differences;
            }
            // Reading the SAN back gives the move (castling is read in coordinate form only).
            Move back = move_from_text(ours.c_str());
            if (move_kind(m) == MOVE_CASTLE) {
                EXPECT_EQ(back, 0) << ours;
                continue;
            }
            ASSERT_NE(back, 0) << fen << " " << ours;
            ASSERT_EQ(movegen_is_pseudo_legal(pos, static_cast<int>(pos.side_to_move), &back), 1) << ours;
            EXPECT_EQ(back & ~MOVE_CHECK_BIT, m & ~MOVE_CHECK_BIT) << fen << " " << ours;
        }
    }
    EXPECT_GE(positions, 300);
    EXPECT_GT(moves, 5000);
    // All of them in the three positions at the end, written for pinned twins.
    EXPECT_EQ(pinned_differences, 7);
}

TEST(MoveText, Chess960CastlingAndEveryPromotionRoundTrip) {
    struct Case {
        const char* fen;
        const char* uci;
        int kind;
    };
    const Case cases[] = {
        // Chess960: king f1 and rook g1 swap; king d1 and rook c1 swap.
        {"b1q1rrkb/pppppppp/3nn3/8/P7/1PPP4/4PPPP/BQNNRKRB w GE - 1 9", "f1g1", MOVE_CASTLE},
        {"n1rkbqrb/pp1ppp2/2n3p1/2p4p/P5PP/1P6/2PPPP2/NNRKBQRB w GCgc - 0 9", "d1c1", MOVE_CASTLE},
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1", MOVE_CASTLE},
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1", MOVE_CASTLE},
        {"2r1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8q", MOVE_PROMOTE_QUEEN},
        {"2r1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7c8n", MOVE_PROMOTE_KNIGHT},
        {"2r1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8r", MOVE_PROMOTE_ROOK},
        {"2r1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7c8b", MOVE_PROMOTE_BISHOP},
        {"4k3/8/8/2pP4/8/8/8/4K3 w - c6 0 2", "d5c6", MOVE_EN_PASSANT},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(1, setup_fen(c.fen)) << c.fen;
        Move m = move_from_text(c.uci);
        ASSERT_EQ(movegen_is_pseudo_legal(root_position(), static_cast<int>(root_position().side_to_move), &m), 1)
            << c.uci;
        EXPECT_EQ(move_kind(m), c.kind) << c.uci;
        EXPECT_STREQ(move_to_text(m, TEXT_COORDINATE | TEXT_NO_FILL), c.uci);
    }
}

}  // namespace
