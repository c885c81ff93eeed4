// Helpers for the evaluation tests: the colour-flipped mirror of a position
// with every piece in its own slot, a snapshot of what an evaluation must
// leave alone, and reading positions from the fixtures.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "board/attack.h"
#include "board/board.h"
#include "tests/common/epd.h"

// Slot of a piece in the mirror: the same, except that reversing the ranks
// turns light squares dark, so the bishops of slots 4 (light) and 5 (dark)
// exchange slots.
inline int mirror_slot(int slot) { return slot == 4 ? 5 : slot == 5 ? 4 : slot; }
inline PieceSet mirror_set(PieceSet set) {
    return (set & ~0x30u) | ((set & 0x10u) << 1) | ((set & 0x20u) >> 1);
}

// Turns the position into its mirror: ranks reversed, colours exchanged,
// the other side to move. Each piece keeps its slot (bishops of slots 4 and
// 5 exchange theirs), so that walks over the piece sets meet the pieces in
// the same order.
inline void mirror_position(Position& pos) {
    Position from = pos;
    for (int s = 0; s < 64; ++s) {
        int m = s ^ 56;
        pos.piece_type[m] = from.piece_type[s];
        pos.piece_colour[m] = from.piece_colour[s] == NO_COLOUR ? NO_COLOUR : from.piece_colour[s] ^ 1;
        pos.moved_count[m] = from.moved_count[s];
        pos.slot_bit[m] = mirror_set(from.slot_bit[s]);
        pos.hanging_value[m] = 0;
    }
    for (int side = 0; side < 2; ++side) {
        pos.pieces[side ^ 1] = mirror_set(from.pieces[side]);
        for (int slot = 0; slot < 16; ++slot) {
            u8 s = from.piece_square[side][slot];
            pos.piece_square[side ^ 1][mirror_slot(slot)] = s == NO_SQUARE ? NO_SQUARE : static_cast<u8>(s ^ 56);
        }
        pos.material[side] = 0;
        pos.hanging_sum[side] = 0;
        pos.hanging_set[side] = 0;
    }
    pos.ep_square = from.ep_square ? static_cast<u8>(from.ep_square ^ 56) : 0;
    pos.side_to_move = from.side_to_move ^ 1;
    pos.key_a = pos.ep_square ? ZOBRIST_SQUARE_KEYS[pos.ep_square] : 0;
    pos.key_b = 0;
    for (int s = 0; s < 64; ++s)
        if (pos.piece_type[s]) {
            const auto& key = ZOBRIST_PIECE_KEYS[piece_key_index(pos.piece_colour[s], pos.piece_type[s], s)];
            pos.key_a ^= key[0];
            pos.key_b ^= key[1];
        }
    board_compute_piece_sets(pos);
    attack_rebuild_all(pos, static_cast<int>(pos.side_to_move));
    attack_update_hanging(pos);
}

// The board and the maps as an evaluation found them.
struct BoardSnapshot {
    u8 types[64], colours[64];
    AttackEntry maps[2][64];
    i32 hanging[64];
    u8 own_side;
    explicit BoardSnapshot(const Position& pos) {
        std::memcpy(types, pos.piece_type, sizeof types);
        std::memcpy(colours, pos.piece_colour, sizeof colours);
        std::memcpy(maps, pos.attack_maps, sizeof maps);
        std::memcpy(hanging, pos.hanging_value, sizeof hanging);
        own_side = pos.own_side;
    }
    bool operator==(const BoardSnapshot& o) const {
        return std::memcmp(types, o.types, sizeof types) == 0 &&
               std::memcmp(colours, o.colours, sizeof colours) == 0 &&
               std::memcmp(maps, o.maps, sizeof maps) == 0 &&
               std::memcmp(hanging, o.hanging, sizeof hanging) == 0 && own_side == o.own_side;
    }
};

// FEN texts of the standard perft positions and of the first `chess960`
// Chess960 ones.
inline std::vector<std::string> fixture_positions(size_t chess960) {
    std::vector<std::string> fens;
    for (const EpdLine& line : read_epd("perft.epd")) fens.push_back(line.fen);
    std::vector<EpdLine> more = read_epd("perft960.epd");
    for (size_t i = 0; i < more.size() && i < chess960; ++i) fens.push_back(more[i].fen);
    return fens;
}
