// Move text through the reader and the move gate, as a "moves" list is
// played: the first line is a FEN text (the start position when it sets
// nothing up), then words split at whitespace. A word the gate lets through
// and the game plays must be a legal move of the plain test generator, and
// one it refuses must not be; the position stays consistent with one king a
// side, and a refused word leaves the board as it was. Every move played
// also reads back from its own coordinate and SAN text.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/game.h"
#include "tests/common/board_check.h"
#include "tests/common/test_moves.h"
#include "tests/fuzz/harness.h"
#include "uci/uci.h"

namespace {

// TOLVAN_FUZZ_TRACE in the environment: every word the gate lets through,
// and what became of it, on standard error.
bool Trace = false;

struct BoardSnapshot {
    u8 types[64], colours[64], moved[64];
    u32 key_a, key_b;
    u8 ep, side;

    explicit BoardSnapshot(const Position& pos)
        : key_a(pos.key_a), key_b(pos.key_b), ep(pos.ep_square), side(static_cast<u8>(pos.side_to_move)) {
        std::memcpy(types, pos.piece_type, 64);
        std::memcpy(colours, pos.piece_colour, 64);
        std::memcpy(moved, pos.moved_count, 64);
    }
    // Empty when the board is the same; else the first field that differs.
    std::string differs(const Position& pos) const {
        if (std::memcmp(types, pos.piece_type, 64) != 0 || std::memcmp(colours, pos.piece_colour, 64) != 0)
            return "pieces";
        // Meaningless on empty squares: an unmade move may leave any count there.
        for (int s = 0; s < 64; ++s)
            if (types[s] != NO_PIECE && moved[s] != pos.moved_count[s])
                return "moved count at " + square_name(s) + ": " + std::to_string(moved[s]) + " -> " +
                       std::to_string(pos.moved_count[s]);
        if (key_a != pos.key_a || key_b != pos.key_b) return "key";
        if (ep != pos.ep_square) return "en-passant square";
        if (side != pos.side_to_move) return "side to move";
        return {};
    }
};

// The move the gate makes of a text, 0 when the reader or the gate refuses it.
Move gated(const char* text) {
    Move m = move_from_text(text);
    if (m == 0 || !movegen_is_pseudo_legal(root_position(), static_cast<int>(SideToMove), &m)) return 0;
    return m;
}

constexpr Move code(Move m) { return static_cast<Move>(m & ~MOVE_CHECK_BIT); }

// A legal move written by the engine reads back as itself. SAN castling is
// not read (documented), so castling is checked in coordinate form only.
void check_round_trip(Move m, const std::string& word) {
    const std::string coordinate = move_to_text(m, TEXT_COORDINATE | TEXT_NO_FILL);
    FUZZ_CHECK(code(gated(coordinate.c_str())) == code(m), "coordinate text %s does not read back (word %s)",
               coordinate.c_str(), word.c_str());
    if (move_kind(m) == MOVE_CASTLE) return;
    const u32 san = move_san_disambiguation(m) & 0x1f;
    const std::string short_form = move_to_text(m, san | TEXT_SAN | TEXT_NO_FILL);
    FUZZ_CHECK(code(gated(short_form.c_str())) == code(m), "SAN text %s of %s does not read back (word %s)",
               short_form.c_str(), coordinate.c_str(), word.c_str());
}

void check_word(const std::string& word) {
    Position& pos = root_position();
    const BoardSnapshot before(pos);
    const Move m = gated(word.c_str());
    FUZZ_CHECK(before.differs(pos).empty(), "reading %s changed the board", word.c_str());
    if (m == 0) return;
    const int side = static_cast<int>(SideToMove);
    FUZZ_CHECK(side == static_cast<int>(pos.side_to_move), "game side %d, board side %u", side,
               pos.side_to_move);
    std::vector<Move> legal;
    for (Move l : test_legal_moves(pos)) legal.push_back(code(l));
    const bool listed = std::find(legal.begin(), legal.end(), code(m)) != legal.end();
    if (listed) check_round_trip(m, word);
    const bool played = game_play_move(side, m) != 0;
    if (Trace)
        std::fprintf(stderr, "%s -> %s %s\n", word.c_str(), move_to_text(m, TEXT_COORDINATE | TEXT_NO_FILL),
                     played ? "played" : "refused");
    if (!played) {
        FUZZ_CHECK(!listed, "legal move %s refused", word.c_str());
        const std::string changed = before.differs(pos);
        FUZZ_CHECK(changed.empty(), "refused move %s changed the board: %s", word.c_str(), changed.c_str());
        return;
    }
    FUZZ_CHECK(listed, "illegal move played: %s as %s", word.c_str(),
               move_to_text(m, TEXT_COORDINATE | TEXT_NO_FILL));
    GamePlyCount = pos.ply;
    SideToMove ^= 1;
    const std::string fault = fuzz_position_fault(pos);
    FUZZ_CHECK(fault.empty(), "%s after %s", fault.c_str(), word.c_str());
    FUZZ_CHECK(GamePly >= 1 && GamePly < GAME_RECORD_PLIES && CurrentMoveRecord == &GameRecord[GamePly] &&
                   GameEpSquare == pos.ep_square,
               "game record out of step after %s: ply %d", word.c_str(), static_cast<int>(GamePly));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_engine_init(0);
    Trace = std::getenv("TOLVAN_FUZZ_TRACE") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    game_new_startpos();
    std::size_t line_end = 0;
    while (line_end < size && data[line_end] != '\n') ++line_end;
    std::string fen = fuzz_text(data, line_end, INPUT_LINE_SIZE - 1);
    std::vector<char> buffer(fen.begin(), fen.end());
    buffer.push_back(0);
    fen_parse(buffer.data());
    // The rest as a command line's move list: words at any whitespace, a NUL
    // ends the line.
    const std::string list = fuzz_text(data + std::min(line_end + 1, size), size - std::min(line_end + 1, size),
                                       INPUT_LINE_SIZE - 1);
    std::size_t at = 0;
    while (at < list.size()) {
        while (at < list.size() && std::isspace(static_cast<unsigned char>(list[at]))) ++at;
        std::size_t end = at;
        while (end < list.size() && !std::isspace(static_cast<unsigned char>(list[end]))) ++end;
        if (end > at) check_word(list.substr(at, end - at));
        at = end;
    }
    return 0;
}
