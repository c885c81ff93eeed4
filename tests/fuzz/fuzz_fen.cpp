// FEN text through fen_parse, one text a line, each meeting the position the
// last one left. Whatever the text: either nothing changed at all, or the
// set-up ran and left a consistent position with one king a side whose side
// to move is the game's; a rejected text puts the old board back. The last
// position of an input has exactly the legal moves of the plain test
// generator (once per input: that comparison costs most).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/game.h"
#include "tests/common/test_moves.h"
#include "tests/fuzz/harness.h"
#include "uci/uci.h"

namespace {

std::unique_ptr<Position> Before;

void check_moves(const std::string& text) {
    SearchTree& tree = root_tree();
    Position& pos = tree.position;
    const int side = static_cast<int>(pos.side_to_move);
    const int n = movegen_all(tree, side, 1, 0);
    std::vector<Move> engine_moves;
    for (int i = 0; i < n; ++i) {
        const Move m = tree.movelist(1)[i].move;
        board_make_move(pos, m);
        if (pos.own_map()[pos.king_square(side)].weights == 0)
            engine_moves.push_back(static_cast<Move>(m & ~MOVE_CHECK_BIT));
        board_unmake_move(pos);
    }
    // The generators leave out under-promotions to a type whose count field
    // is full.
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
    FUZZ_CHECK(engine_moves == expected, "legal moves differ from the plain generator's (%zu, %zu): %s",
               engine_moves.size(), expected.size(), text.c_str());
}

// 1 when the text was accepted.
int check_text(const std::string& text) {
    Position& pos = root_position();
    std::memcpy(static_cast<void*>(Before.get()), &pos, sizeof pos);
    const u8 from_setup = GameFromSetup;
    GameFromSetup = 0xff;  // left alone unless the set-up ran
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back(0);
    const int result = fen_parse(buffer.data());
    if (GameFromSetup == 0xff) {
        GameFromSetup = from_setup;
        FUZZ_CHECK(std::memcmp(Before.get(), &pos, sizeof pos) == 0, "changed without a set-up: %s",
                   text.c_str());
        return 0;
    }
    const std::string fault = fuzz_position_fault(pos);
    FUZZ_CHECK(fault.empty(), "%s: %s", fault.c_str(), text.c_str());
    FUZZ_CHECK(pos.side_to_move == SideToMove, "side to move %u, game's %u: %s", pos.side_to_move, SideToMove,
               text.c_str());
    FUZZ_CHECK(GamePly == 1 && CurrentMoveRecord == &GameRecord[1], "game record not restarted: %s",
               text.c_str());
    if (result == 0) {
        FUZZ_CHECK(std::memcmp(Before->piece_type, pos.piece_type, 64) == 0 &&
                       std::memcmp(Before->piece_colour, pos.piece_colour, 64) == 0 &&
                       pos.side_to_move == Before->side_to_move,
                   "rejected, but the old board is not back: %s", text.c_str());
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_engine_init(0);
    Before = std::make_unique<Position>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    game_new_startpos();
    // One FEN text a line, as long as a command line can be.
    std::size_t at = 0;
    std::string accepted;
    while (at < size) {
        std::size_t end = at;
        while (end < size && data[end] != '\n') ++end;
        std::string text = fuzz_text(data + at, end - at, INPUT_LINE_SIZE - 1);
        if (check_text(text) == 1) accepted = text;
        at = end + 1;
    }
    if (!accepted.empty()) check_moves(accepted);
    return 0;
}
