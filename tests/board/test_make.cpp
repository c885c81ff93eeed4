// Make and unmake: published perft counts through a board-scanning generator,
// random games checked against a full recomputation at every ply, and the
// special moves one by one with their keys, material and restoration.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "board/attack.h"
#include "board/game.h"
#include "tests/common/board_check.h"
#include "tests/common/epd.h"
#include "tests/common/test_moves.h"

namespace {

// Maps a square name to rank * 8 + file, so "e4" gives ('4' - '1') * 8 + ('e' - 'a') = 3 * 8 + 4 =
// 28 and "a1" gives 0; the name needs a file a to h followed by a rank 1 to 8.
constexpr int sq(const char* name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }
// For a standard castle the tests pass the king's landing square (e1g1); in the Chess960 cases
// they pass the castling rook's square as the target.
Move mv(const char* from, const char* to, int kind) { return make_move(sq(from), sq(to), kind); }

// Returns one 32-bit word of a piece's Zobrist key; the expectations below build key_a from word 0
// and key_b from word 1.
u32 piece_key(int colour, int type, int square, int word) {
    return ZOBRIST_PIECE_KEYS[piece_key_index(colour, type, square)][word];
}

// Deepest depth whose count stays within a budget of leaves.
int depth_within(const EpdLine& line, u64 budget) {
    // counts[d - 1] is the count at depth d, so the loop grows depth while the next depth still
    // fits the budget; for counts {20, 400, 8902} and a budget of 12000 it returns 3. Depth 1 is
    // used even if its own count is over budget.
    int depth = 1;
    while (depth < static_cast<int>(line.counts.size()) && line.counts[depth] <= budget) ++depth;
    return depth;
}

TEST(MakePerft, StandardPositions) {
    std::vector<EpdLine> lines = read_epd("perft.epd");
    // An empty or missing file would make the loop pass without checking anything, so the read is
    // asserted first.
    ASSERT_FALSE(lines.empty());
    for (const EpdLine& line : lines) {
        ASSERT_EQ(setup_fen(line.fen.c_str()), 1) << line.fen;
        int depth = depth_within(line, 12000);
        EXPECT_EQ(test_perft(root_position(), depth), line.counts[depth - 1])
            << line.fen << " depth " << depth;
        // Perft must leave the root position exactly as it found it, so it is rechecked after the
        // count.
        EXPECT_EQ(board_check_consistency(root_position()), "") << line.fen;
    }
}

TEST(MakePerft, StartPositionDeeper) {
    game_new_startpos();
    EXPECT_EQ(test_perft(root_position(), 4), 197281u);
}

TEST(MakePerft, Chess960Positions) {
    std::vector<EpdLine> lines = read_epd("perft960.epd");
    ASSERT_EQ(lines.size(), 960u);
    // Takes every 16th of the 960 lines, which gives 60 start positions, each checked at depth 3.
    for (std::size_t i = 0; i < lines.size(); i += 16) {
        const EpdLine& line = lines[i];
        ASSERT_EQ(setup_fen(line.fen.c_str()), 1) << line.fen;
        EXPECT_EQ(test_perft(root_position(), 3), line.counts[2]) << line.fen;
    }
    // Resets the shared root position so later tests do not start from the last Chess960 setup.
    game_new_startpos();
}

// A make and its unmake, each checked against a recomputation; afterwards the
// Position must equal what it was.
void check_round_trip(Move m, const char* what) {
    Position& pos = root_position();
    // The copy is taken before the make, so the unmake can be compared with it field by field.
    auto before = std::make_unique<Position>(pos);
    board_make_move(pos, m);
    EXPECT_EQ(board_check_consistency(pos), "") << what << " after make";
    board_unmake_move(pos);
    EXPECT_EQ(board_check_consistency(pos), "") << what << " after unmake";
    EXPECT_EQ(board_compare_restored(*before, pos), "") << what;
}

TEST(MakeMove, CastlingKeysAndGain) {
    ASSERT_EQ(setup_fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"), 1);
    Position& pos = root_position();
    u32 a = pos.key_a, b = pos.key_b;
    check_round_trip(mv("e1", "g1", MOVE_CASTLE), "e1g1");
    board_make_move(pos, mv("e1", "g1", MOVE_CASTLE));
    EXPECT_EQ(pos.piece_type[sq("g1")], KING);
    EXPECT_EQ(pos.piece_type[sq("f1")], ROOK);
    EXPECT_EQ(pos.piece_type[sq("h1")], NO_PIECE);
    // The gain fields must match fixed values for this castle.
    EXPECT_EQ(pos.last_gain, 64);
    EXPECT_EQ(pos.gain_shifted, 2);
    u32 pieces_a = piece_key(WHITE, KING, sq("e1"), 0) ^ piece_key(WHITE, KING, sq("g1"), 0) ^
                   piece_key(WHITE, ROOK, sq("h1"), 0) ^ piece_key(WHITE, ROOK, sq("f1"), 0);
    u32 pieces_b = piece_key(WHITE, KING, sq("e1"), 1) ^ piece_key(WHITE, KING, sq("g1"), 1) ^
                   piece_key(WHITE, ROOK, sq("h1"), 1) ^ piece_key(WHITE, ROOK, sq("f1"), 1);
    // key_a also drops the square keys of h1 and a1: castling gives up both white rights, each
    // keyed by its rook's square. key_b changes only by the moved pieces.
    EXPECT_EQ(pos.key_a, a ^ pieces_a ^ ZOBRIST_SQUARE_KEYS[sq("h1")] ^ ZOBRIST_SQUARE_KEYS[sq("a1")]);
    EXPECT_EQ(pos.key_b, b ^ pieces_b);
    // Black's queen-side castling from there.
    check_round_trip(mv("e8", "c8", MOVE_CASTLE), "e8c8");
    // Takes back white's castle, leaving the setup position.
    board_unmake_move(pos);
}

TEST(MakeMove, RookMovesGiveUpOneRightOnce) {
    ASSERT_EQ(setup_fen("r3k2r/p7/8/8/8/8/8/R3K2R w KQkq - 0 1"), 1);
    Position& pos = root_position();
    u32 a = pos.key_a;
    auto rook_keys = [](const char* from, const char* to) {
        return piece_key(WHITE, ROOK, sq(from), 0) ^ piece_key(WHITE, ROOK, sq(to), 0);
    };
    check_round_trip(mv("h1", "h2", MOVE_QUIET), "h1h2");
    board_make_move(pos, mv("h1", "h2", MOVE_QUIET));
    // The first move of the h1 rook gives up the h1 right, so key_a loses that square key together
    // with the rook's two piece keys.
    EXPECT_EQ(pos.key_a, a ^ rook_keys("h1", "h2") ^ ZOBRIST_SQUARE_KEYS[sq("h1")]);
    // A black pawn move hands the turn back to white without touching any castling right.
    board_make_move(pos, mv("a7", "a6", MOVE_QUIET));
    u32 a2 = pos.key_a;
    check_round_trip(mv("h2", "h3", MOVE_QUIET), "second rook move");
    board_make_move(pos, mv("h2", "h3", MOVE_QUIET));
    // With the h1 right already gone, the second rook move changes only the rook's piece keys.
    EXPECT_EQ(pos.key_a, a2 ^ rook_keys("h2", "h3"));
    // The king may still castle queen side; on the king side the rook is gone.
    std::vector<Move> moves = test_pseudo_legal_moves(pos);
    board_make_move(pos, mv("a6", "a5", MOVE_QUIET));
    moves = test_pseudo_legal_moves(pos);
    // After another black reply it is white to move again: a1 keeps its right, while h1's right is
    // gone.
    EXPECT_NE(std::find(moves.begin(), moves.end(), mv("e1", "c1", MOVE_CASTLE)), moves.end());
    EXPECT_EQ(std::find(moves.begin(), moves.end(), mv("e1", "g1", MOVE_CASTLE)), moves.end());
}

TEST(MakeMove, EnPassant) {
    ASSERT_EQ(setup_fen("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1"), 1);
    Position& pos = root_position();
    check_round_trip(mv("e5", "d6", MOVE_EN_PASSANT), "e5d6");
    board_make_move(pos, mv("e5", "d6", MOVE_EN_PASSANT));
    // The captured pawn stands on d5, not on d6. It was black's only material besides the king, so
    // black's material drops to 0 here and comes back as 128 after the unmake.
    EXPECT_EQ(pos.material[BLACK], 0);
    EXPECT_EQ(pos.last_gain, 128);
    EXPECT_EQ(pos.piece_type[sq("d5")], NO_PIECE);
    // Each pawn_file entry is a mask of ranks: white's d-file now holds bit 5, the rank index of
    // d6. White's e-file and black's d-file are empty.
    EXPECT_EQ(pos.pawn_file(BLACK, 3), 0);
    EXPECT_EQ(pos.pawn_file(WHITE, 3), 1 << 5);
    EXPECT_EQ(pos.pawn_file(WHITE, 4), 0);
    board_unmake_move(pos);
    EXPECT_EQ(pos.material[BLACK], 128);
}

TEST(MakeMove, DoubleStepSetsEnPassantOnlyWithACapturer) {
    game_new_startpos();
    Position& pos = root_position();
    check_round_trip(mv("e2", "e4", MOVE_QUIET), "e2e4");
    board_make_move(pos, mv("e2", "e4", MOVE_QUIET));
    // No black pawn can take on e3 from the start position, so no en-passant square is set; both
    // keys must match fixed values.
    EXPECT_EQ(pos.ep_square, 0);
    EXPECT_EQ(pos.key_a, 0xe7b62620u);
    EXPECT_EQ(pos.key_b, 0xcabff920u);
    board_unmake_move(pos);

    ASSERT_EQ(setup_fen("4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1"), 1);
    u32 a = pos.key_a;
    check_round_trip(mv("e2", "e4", MOVE_QUIET), "e2e4 beside d4");
    board_make_move(pos, mv("e2", "e4", MOVE_QUIET));
    // The black pawn on d4 can take on e3, so the square is set and key_a gains its square key on
    // top of the pawn's piece keys.
    EXPECT_EQ(pos.ep_square, sq("e3"));
    EXPECT_EQ(pos.key_a, a ^ piece_key(WHITE, PAWN, sq("e2"), 0) ^ piece_key(WHITE, PAWN, sq("e4"), 0) ^
                             ZOBRIST_SQUARE_KEYS[sq("e3")]);
    // The next move takes the square and its key away again.
    check_round_trip(mv("d4", "e3", MOVE_EN_PASSANT), "d4e3");
    check_round_trip(mv("e8", "e7", MOVE_QUIET), "e8e7");
    board_make_move(pos, mv("e8", "e7", MOVE_QUIET));
    // A black move that is not the en-passant capture clears the square again.
    EXPECT_EQ(pos.ep_square, 0);
}

TEST(MakeMove, CapturePromotionToKnight) {
    ASSERT_EQ(setup_fen("1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1"), 1);
    Position& pos = root_position();
    check_round_trip(mv("a7", "b8", MOVE_PROMOTE_KNIGHT), "a7b8n");
    board_make_move(pos, mv("a7", "b8", MOVE_PROMOTE_KNIGHT));
    // For the knight promotion the expected gain is the captured rook's 640 alone. White's
    // material becomes the knight's 416, and black keeps only its king.
    EXPECT_EQ(pos.last_gain, 640);
    EXPECT_EQ(pos.material[WHITE], 416);
    EXPECT_EQ(pos.material[BLACK], 0);
    EXPECT_EQ(pos.piece_type[sq("b8")], KNIGHT);
    EXPECT_EQ(signature_knights(pos.material_signature[WHITE]), 1u);
    EXPECT_EQ(signature_pawns(pos.material_signature[WHITE]), 0u);
    // The knight attacks d7, a6 and c6; the pawn's a7 attack on b8 is gone.
    EXPECT_EQ(pos.attack_maps[WHITE][sq("d7")].weights, 256);
    EXPECT_EQ(pos.attack_maps[WHITE][sq("b8")].weights, 0);
    // A knight on b8 does not attack e8, so the undo record carries no check flag.
    EXPECT_EQ(pos.undo_top()->flags, 0);  // no check
    // The captured rook's slot stays in its type set; only the live set drops it.
    u32 rook_bit = pos.undo_top()->captured_bit;
    EXPECT_NE(pos.rooks[BLACK] & rook_bit, 0u);
    EXPECT_EQ(pos.pieces[BLACK] & rook_bit, 0u);
    board_unmake_move(pos);
    EXPECT_EQ(pos.piece_type[sq("a7")], PAWN);
    EXPECT_EQ(pos.piece_type[sq("b8")], ROOK);
    EXPECT_EQ(pos.material[WHITE], 128);
    EXPECT_EQ(pos.material[BLACK], 640);
    // A queen promotion that gives check: gain 576 on top of the victim.
    check_round_trip(mv("a7", "b8", MOVE_PROMOTE_QUEEN), "a7b8q");
    board_make_move(pos, mv("a7", "b8", MOVE_PROMOTE_QUEEN));
    EXPECT_EQ(pos.last_gain, 640 + 576);
    // A queen on b8 attacks e8 along the eighth rank, so this time the undo record carries
    // UNDO_FLAG_CHECK.
    EXPECT_EQ(pos.undo_top()->flags, UNDO_FLAG_CHECK);
    board_unmake_move(pos);
}

TEST(MakeMove, Chess960Castling) {
    struct Case {
        const char* fen;
        const char* king;
        const char* rook;
        const char* king_to;
        const char* rook_to;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/5K1R w H - 0 1", "f1", "h1", "g1", "f1"},  // king lands beside, rook on its square
        {"4k3/8/8/8/8/8/8/4KR2 w F - 0 1", "e1", "f1", "g1", "f1"},  // the rook stays
        {"4k3/8/8/8/8/8/8/6KR w H - 0 1", "g1", "h1", "g1", "f1"},  // the king stays
        {"4k3/8/8/8/8/8/8/5RK1 w F - 0 1", "g1", "f1", "c1", "d1"},  // queen side, they cross
        {"4k3/8/8/8/8/8/8/RK6 w A - 0 1", "b1", "a1", "c1", "d1"},
        {"4k3/8/8/8/8/8/8/1RK5 w B - 0 1", "c1", "b1", "c1", "d1"},  // the king stays
        {"4k3/8/8/8/8/8/8/1KR5 w C - 0 1", "b1", "c1", "g1", "f1"},  // they cross
        {"rk6/8/8/8/8/8/8/4K3 b a - 0 1", "b8", "a8", "c8", "d8"},
        {"k7/8/8/8/8/8/8/1R2K2R w HB - 0 1", "e1", "b1", "c1", "d1"},
    };
    Position& pos = root_position();
    for (const Case& c : cases) {
        ASSERT_EQ(setup_fen(c.fen), 1) << c.fen;
        ASSERT_TRUE(chess960_castling()) << c.fen;
        // In Chess960 encoding a castle goes from the king's square to its castling rook's square.
        Move m = mv(c.king, c.rook, MOVE_CASTLE);
        std::vector<Move> moves = test_legal_moves(pos);
        EXPECT_NE(std::find(moves.begin(), moves.end(), m), moves.end()) << c.fen;
        check_round_trip(m, c.fen);
        board_make_move(pos, m);
        EXPECT_EQ(pos.piece_type[sq(c.king_to)], KING) << c.fen;
        EXPECT_EQ(pos.piece_type[sq(c.rook_to)], ROOK) << c.fen;
        // Both landing squares count one move, even where the king or rook ends on the square it
        // started from, as in the third case.
        EXPECT_EQ(pos.moved_count[sq(c.king_to)], 1) << c.fen;
        EXPECT_EQ(pos.moved_count[sq(c.rook_to)], 1) << c.fen;
        board_unmake_move(pos);
        // After the unmake the move counts sit on the original squares again, back at zero.
        EXPECT_EQ(pos.moved_count[sq(c.king)], 0) << c.fen;
        EXPECT_EQ(pos.moved_count[sq(c.rook)], 0) << c.fen;
    }
    game_new_startpos();
}

TEST(MakeMove, NullMove) {
    ASSERT_EQ(setup_fen("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1"), 1);
    Position& pos = root_position();
    auto before = std::make_unique<Position>(pos);
    board_make_null_move(pos);
    // The null move clears the d6 en-passant square, so key_a loses that square key. key_b stays
    // the same, so neither key changes with the side to move.
    EXPECT_EQ(pos.key_a, before->key_a ^ ZOBRIST_SQUARE_KEYS[sq("d6")]);
    EXPECT_EQ(pos.key_b, before->key_b);
    EXPECT_EQ(pos.side_to_move, static_cast<u32>(BLACK));
    EXPECT_EQ(board_check_consistency(pos), "");
    // A null move on top of a null move changes no key at all.
    u32 a = pos.key_a;
    board_make_null_move(pos);
    // With no en-passant square left to clear, the second null move leaves key_a untouched.
    EXPECT_EQ(pos.key_a, a);
    board_unmake_null_move(pos);
    // Null moves are taken back in reverse order, the last one first.
    board_unmake_null_move(pos);
    EXPECT_EQ(board_compare_restored(*before, pos), "");
}

TEST(MakeMove, TakingBackFromTheScratchRecord) {
    // A game move is taken back from undo record 0, below which there is no
    // record to read the last to-square from.
    game_new_startpos();
    Position& pos = root_position();
    auto before = std::make_unique<Position>(pos);
    // Starting the make from index 0 makes its undo record land at index 1.
    pos.undo_index = 0;
    board_make_move(pos, mv("g1", "f3", MOVE_QUIET));
    // Copies the new record down to slot 0 and points the index there, so the unmake reads record
    // 0, which has no record beneath it.
    pos.undo[0] = pos.undo[1];
    pos.undo_index = 0;
    board_unmake_move(pos);
    EXPECT_EQ(pos.undo_index, -1);
    EXPECT_EQ(pos.last_to_square, 0);
    EXPECT_EQ(board_check_consistency(pos), "");
    pos.undo_index = 1;
    // Only the first 64 bytes of piece_type and key_a are compared, after the hand-edited undo
    // stack.
    EXPECT_EQ(std::memcmp(pos.piece_type, before->piece_type, 64), 0);
    EXPECT_EQ(pos.key_a, before->key_a);
}

// Random games: every make and unmake must equal a recomputation, and every
// unmake must give back the Position exactly. Null moves are mixed in.
class Random {
public:
    explicit Random(u32 seed) : x_(seed) {}
    u32 next(u32 n) {
        // The usual linear congruential step. The shift drops the low bits, which cycle with short
        // periods in such generators. n must be nonzero.
        x_ = x_ * 1103515245u + 12345u;
        return (x_ >> 8) % n;
    }

private:
    u32 x_;
};

TEST(MakeRandomGames, StayConsistent) {
    const char* starts[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N w - - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
        "r3k2r/8/3q4/2b1b3/2B1B3/3Q4/8/R3K2R w KQkq - 0 1",
    };
    // A fixed seed makes every failing game reproducible.
    Random random(2024);
    std::vector<std::unique_ptr<Position>> saved;
    Position& pos = root_position();
    for (const char* fen : starts) {
        for (int game = 0; game < 30; ++game) {
            ASSERT_EQ(setup_fen(fen), 1);
            saved.clear();
            for (int ply = 0; ply < 60; ++ply) {
                std::vector<Move> moves = test_legal_moves(pos);
                // A null move is chosen about one ply in ten, and only when the side to move is
                // not in check.
                bool null_move = random.next(10) == 0 && !test_square_attacked(pos,
                                     pos.king_square(static_cast<int>(pos.side_to_move)),
                                     static_cast<int>(pos.side_to_move) ^ 1);
                // With no legal move, the game stops unless a null move was drawn.
                if (moves.empty() && !null_move) break;
                // One copy is saved per ply, so the copies are later matched in reverse order as
                // moves are taken back.
                saved.push_back(std::make_unique<Position>(pos));
                // m stays 0 for a null move, and the failure message then prints move 0's fields.
                Move m = null_move ? 0 : moves[random.next(static_cast<u32>(moves.size()))];
                if (null_move)
                    board_make_null_move(pos);
                else
                    board_make_move(pos, m);
                std::string error = board_check_consistency(pos);
                ASSERT_EQ(error, "") << fen << " game " << game << " ply " << ply << " move "
                                     << square_name(move_from(m)) << square_name(move_to(m))
                                     << " kind " << move_kind(m);
            }
            // Taken back with the attack states make saved, by repairing
            // the rays move by move, and in a copy made without the states.
            const int way = game % 3;
            // Way 1 clears the snapshot flag, which forces the unmake to repair the attack rays
            // move by move.
            if (way == 1) pos.snapshot_valid = 0;
            auto copy = std::make_unique<Position>();
            // Way 2 unwinds a copy made without the attack states; way 0 unwinds the root position
            // with its saved states.
            if (way == 2) board_copy_position(*copy, pos);
            Position& back = way == 2 ? *copy : pos;
            while (!saved.empty()) {
                // The test relies on a move of 0 in the top undo record marking a null move.
                if (back.undo_top()->move == 0)
                    board_unmake_null_move(back);
                else
                    board_unmake_move(back);
                ASSERT_EQ(board_check_consistency(back), "") << fen << " game " << game;
                ASSERT_EQ(board_compare_restored(*saved.back(), back), "") << fen << " game " << game
                                                                            << " at ply " << saved.size();
                saved.pop_back();
            }
        }
    }
    // Resets the shared root position after the random games.
    game_new_startpos();
}

}  // namespace
