// Making and unmaking moves and null moves: board arrays, piece lists and
// sets, material, key, castling and en-passant state, both attack maps and the
// hanging values, all changed incrementally with an undo record per ply.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "board/attack.h"
#include "board/board.h"

namespace {

KeyPrefetch KeyPrefetchHook = nullptr;

// last_gain of a move: 64 for castling, and a queen promotion adds this.
inline constexpr i32 CASTLING_GAIN = 64;
inline constexpr i32 QUEEN_PROMOTION_GAIN = 576;

inline void xor_piece_key(Position& pos, int colour, int type, int square) {
    const auto& key = ZOBRIST_PIECE_KEYS[piece_key_index(colour, type, square)];
    pos.key_a ^= key[0];
    pos.key_b ^= key[1];
}

// Drops the piece on a square from its side's hanging sum and set.
inline void take_out_of_hanging(Position& pos, int side, int square) {
    pos.hanging_sum[side] -= pos.hanging_value[square];
    pos.hanging_value[square] = 0;
    pos.hanging_set[side] &= ~pos.slot_bit[square];
}

// The ray repairs run on a map only when a slider or x-ray of it reaches the
// square.
inline void open_both(Position& pos, int side, int square, int mask) {
    AttackEntry* own = pos.attack_maps[side];
    AttackEntry* other = pos.attack_maps[side ^ 1];
    if (attack_rays_touch(own[square])) attack_open_square(pos, side, own, square, mask);
    if (attack_rays_touch(other[square])) attack_open_square(pos, side ^ 1, other, square, mask);
}
inline void block_both(Position& pos, int side, int square, int mask) {
    AttackEntry* own = pos.attack_maps[side];
    AttackEntry* other = pos.attack_maps[side ^ 1];
    if (attack_rays_touch(own[square])) attack_block_square(pos, side, own, square, mask);
    if (attack_rays_touch(other[square])) attack_block_square(pos, side ^ 1, other, square, mask);
}
inline void retype_both(Position& pos, int side, int square, int old_mask, int new_mask) {
    AttackEntry* own = pos.attack_maps[side];
    AttackEntry* other = pos.attack_maps[side ^ 1];
    if (attack_rays_touch(own[square]))
        attack_retype_square(pos, side, own, square, old_mask, new_mask);
    if (attack_rays_touch(other[square]))
        attack_retype_square(pos, side ^ 1, other, square, old_mask, new_mask);
}

inline void place_piece(Position& pos, int side, int type, int square, u32 bit) {
    pos.piece_type[square] = static_cast<u8>(type);
    pos.piece_colour[square] = static_cast<u8>(side);
    pos.slot_bit[square] = bit;
    pos.piece_square[side][set_lowest(bit)] = static_cast<u8>(square);
}
inline void empty_square(Position& pos, int square) {
    pos.piece_type[square] = NO_PIECE;
    pos.piece_colour[square] = NO_COLOUR;
}

// The slider sets a promotion to this type joins.
inline void toggle_slider_sets(Position& pos, int side, int type, u32 bit) {
    if (type == QUEEN || type == BISHOP) pos.diagonal_sliders[side] ^= bit;
    if (type == QUEEN || type == ROOK) pos.orthogonal_sliders[side] ^= bit;
    if (type == QUEEN || type == BISHOP || type == ROOK) pos.sliders[side] ^= bit;
}

// A piece that moved: dirty when the enemy attacks its new square.
inline void mark_if_attacked(Position& pos, int side, int square) {
    pos.dirty_set[side] &= ~pos.slot_bit[square];
    if (pos.attack_maps[side ^ 1][square].weights != 0) pos.dirty_set[side] |= pos.slot_bit[square];
}

inline void restore_from_record(Position& pos, const UndoRecord& r) {
    pos.ep_square = r.ep_before;
    pos.last_irreversible_ply = r.last_irreversible_before;
    pos.key_a = r.key_a_before;
    pos.key_b = r.key_b_before;
    pos.gain_shifted = r.gain_before;
    pos.balance_shifted = r.balance_before;
}

// Undo record 0 has no record below it: taking back a game move from it
// leaves last_to_square to the game record.
inline void step_undo_back(Position& pos) {
    --pos.undo_index;
    --pos.ply;
    pos.last_to_square = pos.undo_index >= 0 ? static_cast<u8>(move_to(pos.undo[pos.undo_index].move)) : 0;
}

// The attack side between a position and a saved state, either way.
template <typename To, typename From>
inline void copy_attack_side(To& to, const From& from) {
    std::memcpy(to.attack_maps, from.attack_maps, sizeof to.attack_maps);
    std::memcpy(to.hanging_value, from.hanging_value, sizeof to.hanging_value);
    std::memcpy(to.hanging_set, from.hanging_set, sizeof to.hanging_set);
    std::memcpy(to.hanging_sum, from.hanging_sum, sizeof to.hanging_sum);
}

// Unmake's board bookkeeping, shared by its two forms. The slot follows the
// piece back from to to from; returns its bit.
inline u32 slot_back(Position& pos, int p, int from, int to, int captured) {
    const u32 bit = pos.slot_bit[to];
    pos.slot_bit[from] = bit;
    pos.piece_square[p][set_lowest(bit)] = static_cast<u8>(from);
    pos.piece_type[to] = static_cast<u8>(captured);
    return bit;
}

// Pawn bookkeeping; a promoted piece turns back into its pawn.
inline void pawn_back(Position& pos, int p, int from, int to, int original, int type, u32 bit) {
    if (original != PAWN) return;
    pos.pawns_by_rank[p][square_rank(from)] |= bit;
    pos.pawn_file(p, square_file(from)) |= static_cast<u8>(1u << square_rank(from));
    if (type != PAWN) {
        pos.piece_type[from] = PAWN;
        pos.pawns[p] |= bit;
        pos.type_sets(type)[p] ^= bit;
        pos.material[p] -= PROMOTION_MATERIAL_DELTA[type];
        pos.material_signature[p] -= SIGNATURE_PROMOTION_DELTA[type];
        toggle_slider_sets(pos, p, type, bit);
    } else {
        pos.pawns_by_rank[p][square_rank(to)] ^= bit;
        pos.pawn_file(p, square_file(to)) ^= static_cast<u8>(1u << square_rank(to));
    }
}

// The captured piece of side s back on its square.
inline void capture_back(Position& pos, const UndoRecord& r, int s, int to, int captured) {
    pos.piece_colour[to] = static_cast<u8>(s);
    pos.slot_bit[to] = r.captured_bit;
    pos.pieces[s] |= r.captured_bit;
    if (captured == PAWN) pos.pawn_file(s, square_file(to)) |= static_cast<u8>(1u << square_rank(to));
    pos.material[s] += PIECE_VALUES[captured];
    pos.material_signature[s] += SIGNATURE_INCREMENT[captured];
}

// Unmake of a plain move or promotion whose make saved the attack side: the
// board bookkeeping of the full unmake below, with the maps copied back.
void unmake_from_snapshot(Position& pos, const UndoRecord& r, int p, int s, int from, int to, Move m) {
    copy_attack_side(pos, pos.attack_snapshots[pos.undo_index]);
    pos.own_side ^= 1;
    pos.dirty_set[WHITE] = pos.dirty_set[BLACK] = 0;
    pos.moved_count[from] = static_cast<u8>(pos.moved_count[to] - 1);
    pos.moved_count[to] = r.target_moved_count;
    const int captured = r.captured_type, type = pos.piece_type[to];
    pos.piece_colour[from] = pos.piece_colour[to];
    pos.piece_type[from] = static_cast<u8>(type);
    const u32 bit = slot_back(pos, p, from, to, captured);
    pawn_back(pos, p, from, to, move_is_promotion(m) ? PAWN : type, type, bit);
    if (captured != NO_PIECE)
        capture_back(pos, r, s, to, captured);
    else
        pos.piece_colour[to] = NO_COLOUR;
    restore_from_record(pos, r);
    step_undo_back(pos);
    pos.side_to_move = static_cast<u32>(p);
}

}  // namespace

void board_copy_position(Position& to, const Position& from) {
    std::memcpy(static_cast<void*>(&to), &from, offsetof(Position, attack_snapshots));
    to.snapshot_valid = 0;
}

void board_do_en_passant(Position& pos, int from, int to, int make) {
    int x = to > from ? to - 8 : to + 8;  // the pawn taken
    int s = static_cast<int>(pos.side_to_move);
    UndoRecord& r = *pos.undo_top();
    u8 file_bit = static_cast<u8>(1u << square_rank(x));
    if (make) {
        int o = s ^ 1;
        take_out_of_hanging(pos, o, x);
        attack_remove_pawn(pos, s, x, pos.opponent_map());
        r.captured_bit = static_cast<u16>(pos.slot_bit[x]);
        pos.pieces[o] &= ~pos.slot_bit[x];
        empty_square(pos, x);
        open_both(pos, s, x, 0);
        pos.pawn_file(o, square_file(to)) &= static_cast<u8>(~file_bit);
        pos.material[o] -= PIECE_VALUES[PAWN];
        pos.material_signature[o] -= SIGNATURE_INCREMENT[PAWN];
        xor_piece_key(pos, o, PAWN, x);
    } else {
        int p = s ^ 1;  // the side that took
        place_piece(pos, s, PAWN, x, r.captured_bit);
        pos.pieces[s] |= r.captured_bit;
        pos.pawn_file(s, square_file(to)) |= file_bit;
        pos.material[s] += PIECE_VALUES[PAWN];
        pos.material_signature[s] += SIGNATURE_INCREMENT[PAWN];
        if (pos.own_map()[x].weights != 0) pos.dirty_set[s] |= r.captured_bit;
        block_both(pos, p, x, 0);
        attack_add_pawn(pos, p, x, pos.opponent_map());
    }
}

void board_castle_standard(Position& pos, int s, int o, int from, int to, int make) {
    bool queen_side = to < from;
    int rook_from = queen_side ? from - 4 : from + 3;
    int rook_to = queen_side ? to + 1 : to - 1;
    int king_now = make ? from : to, king_next = make ? to : from;
    int rook_now = make ? rook_from : rook_to, rook_next = make ? rook_to : rook_from;
    u32 rook_bit = pos.slot_bit[rook_now];
    AttackEntry* own = pos.own_map();

    if (make) {
        pos.moved_count[rook_to] = 1;
        pos.moved_count[to] = 1;
    }
    take_out_of_hanging(pos, s, rook_now);
    attack_remove_king(pos, o, king_now, own);
    attack_remove_rook(pos, o, rook_now, own);
    if (!make) block_both(pos, s, from, 0);

    empty_square(pos, king_now);
    empty_square(pos, rook_now);
    place_piece(pos, s, KING, king_next, 1);
    place_piece(pos, s, ROOK, rook_next, rook_bit);

    if (make) {
        xor_piece_key(pos, s, KING, from);
        xor_piece_key(pos, s, KING, to);
        xor_piece_key(pos, s, ROOK, rook_from);
        xor_piece_key(pos, s, ROOK, rook_to);
        open_both(pos, s, from, 0);
    }
    attack_add_king(pos, o, king_next, own);
    attack_add_rook(pos, o, rook_next, own);
    if (pos.opponent_map()[rook_next].weights != 0) pos.dirty_set[s] |= rook_bit;
}

void board_castle_chess960(Position& pos, int s, int o, int king_square, int rook_square, int make) {
    int back = s == WHITE ? 0 : 56;
    bool queen_side = king_square >= rook_square;
    int king_dest = back + (queen_side ? 2 : 6);
    int rook_dest = back + (queen_side ? 3 : 5);
    int low = queen_side ? std::min(king_dest, rook_square) : std::min(rook_dest, king_square);
    int high = queen_side ? std::max(king_square, rook_dest) : std::max(rook_square, king_dest);
    int king_now = make ? king_square : king_dest, king_next = make ? king_dest : king_square;
    int rook_now = make ? rook_square : rook_dest, rook_next = make ? rook_dest : rook_square;
    u32 rook_bit = pos.slot_bit[rook_now];
    AttackEntry* own = pos.own_map();

    // King and rook may land on each other's squares: the counts of both
    // destinations are set on the way out and cleared on the way back.
    pos.moved_count[rook_dest] = make ? 1 : 0;
    pos.moved_count[king_dest] = make ? 1 : 0;
    take_out_of_hanging(pos, s, rook_now);
    attack_remove_king(pos, o, king_now, own);
    attack_remove_rook(pos, o, rook_now, own);

    // Seal the stretch of the back rank at both ends so that no rank ray
    // reaches into it while king and rook change places; a corner or the
    // king's square stops such rays anyway.
    auto is_corner = [](int sq) { return sq == SQ_A1 || sq == SQ_H1 || sq == SQ_A8 || sq == SQ_H8; };
    for (int end : {low, high}) {
        if (is_corner(end) || end == king_now) continue;
        if (pos.piece_type[end] != NO_PIECE)
            retype_both(pos, s, end, SLIDE_MASK[ROOK], 0);
        else
            block_both(pos, s, end, 0);
    }

    empty_square(pos, rook_now);
    empty_square(pos, king_now);
    place_piece(pos, s, KING, king_next, 1);
    place_piece(pos, s, ROOK, rook_next, rook_bit);
    if (make) {
        xor_piece_key(pos, s, KING, king_square);
        xor_piece_key(pos, s, KING, king_dest);
        xor_piece_key(pos, s, ROOK, rook_square);
        xor_piece_key(pos, s, ROOK, rook_dest);
    }

    for (int end : {low, high}) {
        if (is_corner(end) || end == king_next) continue;
        if (pos.piece_type[end] != NO_PIECE)
            retype_both(pos, s, end, 0, SLIDE_MASK[ROOK]);
        else
            open_both(pos, s, end, 0);
    }
    attack_add_king(pos, o, king_next, own);
    attack_add_rook(pos, o, rook_next, own);
    if (pos.opponent_map()[rook_next].weights != 0) pos.dirty_set[s] |= rook_bit;
}

void board_set_key_prefetch(KeyPrefetch prefetch) { KeyPrefetchHook = prefetch; }

void board_make_move(Position& pos, Move m) {
    int s = static_cast<int>(pos.side_to_move), o = s ^ 1;
    int from = move_from(m), to = move_to(m), kind = move_kind(m);

    // The new key B, known before the maps are updated, so that the tables
    // read under it are on their way meanwhile.
    if (KeyPrefetchHook != nullptr && kind != MOVE_CASTLE && kind != MOVE_EN_PASSANT) {
        const int type = pos.piece_type[from], captured = pos.piece_type[to];
        const int arriving = move_is_promotion(m) ? PROMOTION_PIECE[kind] : type;
        u32 key_b = pos.key_b ^ ZOBRIST_PIECE_KEYS[piece_key_index(s, type, from)][1] ^
                    ZOBRIST_PIECE_KEYS[piece_key_index(s, arriving, to)][1];
        if (captured != NO_PIECE) key_b ^= ZOBRIST_PIECE_KEYS[piece_key_index(o, captured, to)][1];
        KeyPrefetchHook(o, key_b);
    }

    // Steps 1-2: a new undo record.
    ++pos.undo_index;
    ++pos.ply;
    UndoRecord& r = *pos.undo_top();
    r.gain_before = static_cast<i8>(pos.gain_shifted);
    r.balance_before = static_cast<i8>(pos.balance_shifted);
    pos.last_to_square = static_cast<u8>(to);
    r.ep_before = pos.ep_square;
    r.mover = static_cast<u8>(s);
    r.target_moved_count = pos.moved_count[to];
    r.last_irreversible_before = static_cast<u16>(pos.last_irreversible_ply);
    r.key_a_before = pos.key_a;
    r.key_b_before = pos.key_b;
    const u64 snapshot_bit = 1ull << pos.undo_index;
    if (kind != MOVE_CASTLE && kind != MOVE_EN_PASSANT) {
        copy_attack_side(pos.attack_snapshots[pos.undo_index], pos);
        pos.snapshot_valid |= snapshot_bit;
    } else {
        pos.snapshot_valid &= ~snapshot_bit;
    }

    // Step 3: the old en-passant square goes.
    if (pos.ep_square) {
        pos.key_a ^= ZOBRIST_SQUARE_KEYS[pos.ep_square];
        pos.ep_square = 0;
    }

    // Step 4: first move of a king or rook gives up castling rights. A rook
    // captured with its right still standing changes no key.
    if (pos.moved_count[from] == 0) {
        if (pos.piece_type[from] == KING) {
            for (int rook : {CASTLING_ROOK_SQUARES[s], CASTLING_ROOK_SQUARES[2 + s]})
                if (pos.piece_type[rook] == ROOK && pos.piece_colour[rook] == s &&
                    pos.moved_count[rook] == 0)
                    pos.key_a ^= ZOBRIST_SQUARE_KEYS[rook];
        } else if (pos.piece_type[from] == ROOK && pos.moved_count[pos.king_square(s)] == 0) {
            pos.key_a ^= ZOBRIST_SQUARE_KEYS[from];
        }
    }

    // Step 5: this make's scratch.
    r.move = m;
    pos.dirty_set[WHITE] = pos.dirty_set[BLACK] = 0;
    pos.saved_hanging_sum[WHITE] = pos.hanging_sum[WHITE];
    pos.saved_hanging_sum[BLACK] = pos.hanging_sum[BLACK];

    if (kind == MOVE_CASTLE) {
        // Step 6: king and rook move together.
        if (chess960_castling())
            board_castle_chess960(pos, s, o, from, to, 1);
        else
            board_castle_standard(pos, s, o, from, to, 1);
        pos.last_gain = CASTLING_GAIN;
    } else {
        // Steps 7-8: the mover leaves its square.
        take_out_of_hanging(pos, s, from);
        int captured = pos.piece_type[to], type = pos.piece_type[from];
        int arriving = move_is_promotion(m) ? PROMOTION_PIECE[kind] : type;
        ATTACK_REMOVE_BY_TYPE[type](pos, o, from, pos.own_map());
        r.captured_type = static_cast<u8>(captured);

        // Step 9: the to-square.
        if (captured != NO_PIECE) {
            take_out_of_hanging(pos, o, to);
            ATTACK_REMOVE_BY_TYPE[captured](pos, s, to, pos.opponent_map());
            if (arriving != captured) retype_both(pos, s, to, SLIDE_MASK[captured], SLIDE_MASK[arriving]);
            r.captured_bit = static_cast<u16>(pos.slot_bit[to]);
            pos.pieces[o] &= ~pos.slot_bit[to];
            pos.last_irreversible_ply = pos.ply;
            if (captured == PAWN)
                pos.pawn_file(o, square_file(to)) &= static_cast<u8>(~(1u << square_rank(to)));
            pos.last_gain = PIECE_VALUES[captured];
            pos.material[o] -= PIECE_VALUES[captured];
            pos.material_signature[o] -= SIGNATURE_INCREMENT[captured];
            xor_piece_key(pos, o, captured, to);
        } else {
            pos.last_gain = 0;
            block_both(pos, s, to, SLIDE_MASK[arriving]);
        }
        pos.piece_colour[to] = static_cast<u8>(s);
        pos.piece_type[to] = static_cast<u8>(arriving);

        // Step 10: the pawn taken en passant.
        if (kind == MOVE_EN_PASSANT) {
            board_do_en_passant(pos, from, to, 1);
            pos.last_gain = PIECE_VALUES[PAWN];
        }

        // Step 11: the mover's slot follows it.
        u32 bit = pos.slot_bit[from];
        pos.slot_bit[to] = bit;
        pos.piece_square[s][set_lowest(bit)] = static_cast<u8>(to);
        empty_square(pos, from);

        // Step 12: pawn bookkeeping, promotion, en-passant square.
        if (type == PAWN) {
            pos.last_irreversible_ply = pos.ply;
            pos.pawns_by_rank[s][square_rank(from)] ^= bit;
            pos.pawn_file(s, square_file(from)) ^= static_cast<u8>(1u << square_rank(from));
            if (arriving != PAWN) {
                pos.material[s] += PROMOTION_MATERIAL_DELTA[arriving];
                pos.material_signature[s] += SIGNATURE_PROMOTION_DELTA[arriving];
                pos.type_sets(arriving)[s] |= bit;
                pos.pawns[s] ^= bit;
                toggle_slider_sets(pos, s, arriving, bit);
                if (arriving == QUEEN) pos.last_gain += QUEEN_PROMOTION_GAIN;
            } else {
                pos.pawns_by_rank[s][square_rank(to)] |= bit;
                pos.pawn_file(s, square_file(to)) |= static_cast<u8>(1u << square_rank(to));
                if (to - from == (s == WHITE ? 16 : -16)) {
                    int passed = (from + to) / 2;
                    if (pos.opponent_map()[passed].weights & ATTACK_FIELD_MASK[PAWN]) {
                        pos.ep_square = static_cast<u8>(passed);
                        pos.key_a ^= ZOBRIST_SQUARE_KEYS[passed];
                    }
                }
            }
        }

        // Steps 13-16: key, rays through the vacated square, the arriving
        // piece's attacks, its hanging value.
        xor_piece_key(pos, s, type, from);
        xor_piece_key(pos, s, arriving, to);
        open_both(pos, s, from, SLIDE_MASK[type]);
        ATTACK_ADD_BY_TYPE[arriving](pos, o, to, pos.own_map());
        mark_if_attacked(pos, s, to);
        pos.moved_count[to] = static_cast<u8>(pos.moved_count[from] + 1);
    }

    // Steps 17-21: check flag, hanging values, summary words, map swap.
    r.flags = pos.own_map()[pos.king_square(o)].weights != 0 ? UNDO_FLAG_CHECK : 0;
    if (pos.dirty_set[WHITE] | pos.dirty_set[BLACK]) attack_update_hanging(pos);
    pos.balance_change = (pos.hanging_sum[o] - pos.saved_hanging_sum[o]) +
                         (pos.saved_hanging_sum[s] - pos.hanging_sum[s]);
    pos.balance_shifted = pos.balance_change >> 6;
    pos.gain_shifted = pos.last_gain >> 5;
    r.gain_net = static_cast<i16>(pos.last_gain - pos.hanging_value[to]);
    pos.own_side ^= 1;
    pos.side_to_move = static_cast<u32>(o);
}

void board_unmake_move(Position& pos) {
    const UndoRecord& r = *pos.undo_top();
    int p = r.mover, s = p ^ 1;  // p made the move, s is to move now
    Move m = r.move;
    int from = move_from(m), to = move_to(m), kind = move_kind(m);
    if ((pos.snapshot_valid >> pos.undo_index) & 1) {
        unmake_from_snapshot(pos, r, p, s, from, to, m);
        return;
    }

    // Step 1: own_map is the mover's again.
    pos.own_side ^= 1;
    pos.dirty_set[WHITE] = pos.dirty_set[BLACK] = 0;

    if (kind == MOVE_CASTLE) {
        // Step 2: castling undone as a whole.
        if (chess960_castling())
            board_castle_chess960(pos, p, s, from, to, 0);
        else
            board_castle_standard(pos, p, s, from, to, 0);
    } else {
        // Steps 3-6: the piece leaves the to-square and returns to from.
        pos.moved_count[from] = static_cast<u8>(pos.moved_count[to] - 1);
        pos.moved_count[to] = r.target_moved_count;
        take_out_of_hanging(pos, p, to);
        int captured = r.captured_type, type = pos.piece_type[to];
        int original = move_is_promotion(m) ? PAWN : type;
        ATTACK_REMOVE_BY_TYPE[type](pos, s, to, pos.own_map());
        block_both(pos, p, from, SLIDE_MASK[original]);
        pos.piece_colour[from] = pos.piece_colour[to];
        pos.piece_type[from] = static_cast<u8>(type);

        // Step 7: the pawn taken en passant comes back.
        if (kind == MOVE_EN_PASSANT) board_do_en_passant(pos, from, to, 0);

        // Step 8: the slot follows the piece back.
        u32 bit = slot_back(pos, p, from, to, captured);

        // Step 9: pawn bookkeeping.
        pawn_back(pos, p, from, to, original, type, bit);

        // Steps 10-11: the to-square as it was.
        if (captured != NO_PIECE) {
            capture_back(pos, r, s, to, captured);
            if (captured != type) retype_both(pos, p, to, SLIDE_MASK[type], SLIDE_MASK[captured]);
            ATTACK_ADD_BY_TYPE[captured](pos, p, to, pos.opponent_map());
        } else {
            pos.piece_colour[to] = NO_COLOUR;
            open_both(pos, p, to, SLIDE_MASK[type]);
        }

        // Steps 12-13: the piece's attacks from its old square.
        ATTACK_ADD_BY_TYPE[original](pos, s, from, pos.own_map());
        mark_if_attacked(pos, p, from);
    }

    // Steps 14-15: what the record kept, then the dirty hanging values.
    restore_from_record(pos, r);
    step_undo_back(pos);
    attack_update_hanging(pos);
    pos.side_to_move = static_cast<u32>(p);
}

void board_make_null_move(Position& pos) {
    ++pos.undo_index;
    ++pos.ply;
    pos.last_to_square = 0;
    UndoRecord& r = *pos.undo_top();
    r.gain_before = static_cast<i8>(pos.gain_shifted);
    r.balance_before = static_cast<i8>(pos.balance_shifted);
    r.last_irreversible_before = static_cast<u16>(pos.last_irreversible_ply);
    r.move = 0;
    r.ep_before = pos.ep_square;
    r.mover = static_cast<u8>(pos.side_to_move);
    r.key_a_before = pos.key_a;
    r.key_b_before = pos.key_b;
    r.gain_net = 0;
    if (pos.ep_square) {
        pos.key_a ^= ZOBRIST_SQUARE_KEYS[pos.ep_square];
        pos.ep_square = 0;
    }
    r.flags = 0;
    pos.gain_shifted = pos.balance_shifted = 0;
    pos.own_side ^= 1;
    pos.side_to_move ^= 1;
}

void board_unmake_null_move(Position& pos) {
    const UndoRecord& r = *pos.undo_top();
    pos.own_side ^= 1;
    pos.ep_square = r.ep_before;
    pos.gain_shifted = r.gain_before;
    pos.balance_shifted = r.balance_before;
    pos.last_irreversible_ply = r.last_irreversible_before;
    pos.key_a = r.key_a_before;  // a null move never changes key B
    step_undo_back(pos);
    pos.side_to_move ^= 1;
}
