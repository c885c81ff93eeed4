// Recomputes a Position from its board arrays and piece lists by plain board
// scans, independent of the incremental attack code, and reports the first
// field that disagrees.
#include "tests/common/board_check.h"

#include <bit>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

#include "board/attack.h"
#include "uci/uci.h"

namespace {

// Everything the check recomputes from the board alone, indexed by colour first; compute_maps
// fills maps and compute_sets fills the rest, each zeroing its own part first, so the struct may
// start uninitialised.
struct Fresh {
    AttackEntry maps[2][64];
    PieceSet by_type[2][7];
    PieceSet pawns_by_rank[2][8];
    // Indexed by file + 1, so entries 0 and 9 stay zero as guards on either side of the board;
    // each byte has bit r set when a pawn stands on rank r of that file.
    u8 pawn_files[2][10];
    i32 material[2];
    u32 signature[2];
    u32 key_a, key_b;
};

// As read here, directions 0 to 3 are the rook lines and 4 to 7 the bishop lines; any other type,
// or direction 8 and up, never slides.
bool slides_along(int type, int d) {
    if (type == QUEEN) return d < 8;
    if (type == ROOK) return d < 4;
    if (type == BISHOP) return d >= 4 && d < 8;
    return false;
}

// One more direct attacker: its type's weight is added, its slot bit joins direct and count goes
// up; the weight sum wraps at 16 bits.
void add_direct(AttackEntry& e, int type, u32 bit) {
    e.weights = static_cast<u16>(e.weights + ATTACK_WEIGHTS[type]);
    e.direct = static_cast<u16>(e.direct | bit);
    ++e.count;
}

// A piece behind another on its line adds a fixed 2 to xray_weight rather than its type's weight,
// and is counted like a direct attacker.
void add_xray(AttackEntry& e, u32 bit) {
    e.xray_weight = static_cast<u8>(e.xray_weight + 2);
    e.xray = static_cast<u16>(e.xray | bit);
    ++e.count;
}

// Builds both attack maps from DIRECTION_STEP, which gives the next square in a direction or
// NO_SQUARE at the edge. Maps are indexed by colour and keyed by slot bit, so check_lists must
// have passed first.
void compute_maps(const Position& pos, Fresh& f) {
    std::memset(f.maps, 0, sizeof f.maps);
    for (int s = 0; s < 64; ++s) {
        int t = pos.piece_type[s];
        if (t == NO_PIECE) continue;
        int c = pos.piece_colour[s];
        AttackEntry* map = f.maps[c];
        u32 bit = pos.slot_bit[s];
        if (t == PAWN) {
            // White pawns take directions 4 and 5, Black ones 6 and 7: one diagonal step each,
            // whether or not a piece stands there.
            int first = c == WHITE ? 4 : 6;
            for (int d = first; d < first + 2; ++d)
                if (DIRECTION_STEP[d][s] != NO_SQUARE) add_direct(map[DIRECTION_STEP[d][s]], t, bit);
        } else if (t == KNIGHT || t == KING) {
            // Knights use directions 8 to 15 and kings 0 to 7, one step each.
            for (int d = t == KNIGHT ? 8 : 0; d < (t == KNIGHT ? 16 : 8); ++d)
                if (DIRECTION_STEP[d][s] != NO_SQUARE) add_direct(map[DIRECTION_STEP[d][s]], t, bit);
        } else {
            for (int d = 0; d < 8; ++d) {
                if (!slides_along(t, d)) continue;
                // The first piece hit is still attacked directly. If it slides along the same
                // direction, of either colour, the ray goes on and every later square counts as
                // x-ray; any other piece ends the ray. Example: rook a1, queen a3, pawn a5 gives
                // a2 and a3 direct, a4 and a5 x-ray, then stops.
                bool xray = false;
                for (int q = DIRECTION_STEP[d][s]; q != NO_SQUARE; q = DIRECTION_STEP[d][q]) {
                    if (xray)
                        add_xray(map[q], bit);
                    else
                        add_direct(map[q], t, bit);
                    if (pos.piece_type[q] != NO_PIECE) {
                        if (!slides_along(pos.piece_type[q], d)) break;
                        xray = true;
                    }
                }
            }
        }
    }
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    // Text longer than 511 characters is cut off; vsnprintf always terminates the buffer.
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

// Slots, board arrays and piece lists must agree before anything else means
// something.
std::string check_lists(const Position& pos) {
    if (pos.side_to_move > 1) return format("side_to_move %u", pos.side_to_move);
    if (pos.own_side != pos.side_to_move)
        return format("own map is side %d, side to move %u", pos.own_side, pos.side_to_move);
    for (int s = 0; s < 64; ++s) {
        bool empty = pos.piece_type[s] == NO_PIECE;
        // A square is empty exactly when both type and colour say so, and both must be in range;
        // later steps index arrays by this colour.
        if (empty != (pos.piece_colour[s] == NO_COLOUR) || pos.piece_type[s] > KING ||
            pos.piece_colour[s] > NO_COLOUR)
            return format("board arrays at %s: type %d colour %d", square_name(s).c_str(),
                          pos.piece_type[s], pos.piece_colour[s]);
    }
    for (int c = 0; c < 2; ++c) {
        // Slot 0 is the king's and must be live; only 16 slots exist.
        if (!(pos.pieces[c] & 1)) return format("side %d has no king slot", c);
        if (pos.pieces[c] >> 16) return format("side %d pieces beyond slot 15", c);
        int on_board = 0;
        for (int s = 0; s < 64; ++s) on_board += pos.piece_colour[s] == c;
        // Counting coloured squares against live slots catches a piece on the board that no slot
        // points at, which the slot loop alone would miss.
        if (on_board != std::popcount(pos.pieces[c]))
            return format("side %d: %d pieces on the board, %d live slots", c, on_board,
                          std::popcount(pos.pieces[c]));
        for (int slot = 0; slot < 16; ++slot) {
            if (!(pos.pieces[c] >> slot & 1)) continue;
            int s = pos.piece_square[c][slot];
            if (s >= 64) return format("side %d slot %d has no square", c, slot);
            // Each live slot must point at a square of its colour whose slot_bit is exactly that
            // slot's bit, so slots and squares pair one to one.
            if (pos.piece_colour[s] != c || pos.slot_bit[s] != (1u << slot))
                return format("side %d slot %d: square %s holds colour %d, slot bit %#x", c, slot,
                              square_name(s).c_str(), pos.piece_colour[s], pos.slot_bit[s]);
            int t = pos.piece_type[s];
            if ((slot == 0) != (t == KING))
                return format("side %d slot %d holds type %d", c, slot, t);
            // Pawns may only use slots 8 to 15.
            if (t == PAWN && slot < 8) return format("side %d pawn in slot %d", c, slot);
        }
    }
    return {};
}

// One board scan rebuilds type sets, pawn ranks and files, material, signature and both key
// halves; kings add no material or signature but do enter the keys.
void compute_sets(const Position& pos, Fresh& f) {
    std::memset(f.by_type, 0, sizeof f.by_type);
    std::memset(f.pawns_by_rank, 0, sizeof f.pawns_by_rank);
    std::memset(f.pawn_files, 0, sizeof f.pawn_files);
    f.material[0] = f.material[1] = 0;
    f.signature[0] = f.signature[1] = 0;
    f.key_a = f.key_b = 0;
    for (int s = 0; s < 64; ++s) {
        int t = pos.piece_type[s];
        if (t == NO_PIECE) continue;
        int c = pos.piece_colour[s];
        u32 bit = pos.slot_bit[s];
        f.by_type[c][t] |= bit;
        if (t != KING) {
            f.material[c] += PIECE_VALUES[t];
            f.signature[c] += SIGNATURE_INCREMENT[t];
        }
        if (t == PAWN) {
            f.pawns_by_rank[c][square_rank(s)] |= bit;
            // Example: a White pawn on e4, file 4 and rank 3, sets bit 0x08 of pawn_files[0][5].
            f.pawn_files[c][square_file(s) + 1] |= static_cast<u8>(1u << square_rank(s));
        }
        const auto& key = ZOBRIST_PIECE_KEYS[piece_key_index(c, t, s)];
        f.key_a ^= key[0];
        f.key_b ^= key[1];
    }
}

// All five fields must match; on any difference the stored values are printed first, then the
// recomputed ones.
std::string compare_entry(int side, int s, const AttackEntry& got, const AttackEntry& want) {
    if (got.weights == want.weights && got.direct == want.direct && got.xray == want.xray &&
        got.xray_weight == want.xray_weight && got.count == want.count)
        return {};
    return format(
        "attack map of side %d at %s: weights %#x direct %#x xray %#x xray_weight %d count %d, "
        "recomputed %#x %#x %#x %d %d",
        side, square_name(s).c_str(), got.weights, got.direct, got.xray, got.xray_weight, got.count,
        want.weights, want.direct, want.xray, want.xray_weight, want.count);
}

// The dirty rules assume that adding a defender or removing an attacker never
// raises a hanging value from 0. The exchange classes break that assumption
// when four or more minor pieces of one side bear on a square, or two pawns
// with two or more minor pieces; such pieces may keep a stale value.
bool hanging_exempt(const Fresh& f, int s) {
    // Both sides' maps at the square are tested. Minors come from direct and x-ray attackers
    // alike, and bits 10 and 11 of weights are read as the pawn count. Example: two pawns and two
    // knights of one side exempt the square.
    for (int c = 0; c < 2; ++c) {
        const AttackEntry& e = f.maps[c][s];
        PieceSet minors = (e.direct | e.xray) & (f.by_type[c][KNIGHT] | f.by_type[c][BISHOP]);
        int pawns = (e.weights >> 10) & 3;
        int n = std::popcount(minors);
        if (n >= 4 || (pawns == 2 && n >= 2)) return true;
    }
    return false;
}

// For each side every non-king piece's stored value is checked against attack_hanging_value over
// the fresh maps. The sum and set checks use the stored values, so an exempt square must still add
// up.
std::string check_hanging(const Position& pos, const Fresh& f) {
    for (int c = 0; c < 2; ++c) {
        i32 sum = 0;
        PieceSet set = 0;
        for (int s = 0; s < 64; ++s) {
            bool live_piece = pos.piece_colour[s] == c && pos.piece_type[s] != KING;
            i32 v = pos.hanging_value[s];
            if (pos.piece_colour[s] == c && pos.piece_type[s] == KING && v != 0)
                return format("king on %s has hanging value %d", square_name(s).c_str(), v);
            if (!live_piece) continue;
            sum += v;
            if (v > 0) set |= pos.slot_bit[s];
            if (v < 0) return format("negative hanging value at %s", square_name(s).c_str());
            // The enemy map is passed first, the piece's own side's map second.
            i32 want = attack_hanging_value(pos.piece_type[s], f.maps[c ^ 1][s], f.maps[c][s]);
            if (v != want && !hanging_exempt(f, s))
                return format("hanging value at %s: %d, recomputed %d", square_name(s).c_str(), v,
                              want);
        }
        for (int s = 0; s < 64; ++s)
            if (pos.piece_type[s] == NO_PIECE && pos.hanging_value[s] != 0)
                return format("empty square %s has hanging value %d", square_name(s).c_str(),
                              pos.hanging_value[s]);
        if (sum != pos.hanging_sum[c])
            return format("hanging_sum[%d] %d, values add up to %d", c, pos.hanging_sum[c], sum);
        // Bits of hanging_set outside live slots are an error on their own; within them the set
        // must be exactly the pieces with a positive value.
        if (set != (pos.hanging_set[c] & pos.pieces[c]) || (pos.hanging_set[c] & ~pos.pieces[c]))
            return format("hanging_set[%d] %#x, positive values %#x", c, pos.hanging_set[c], set);
    }
    return {};
}

// Engine sets may keep bits of dead slots, so each is masked with the live pieces before
// comparing; pawn files hold ranks, not slots, and are compared whole.
std::string check_sets(const Position& pos, const Fresh& f) {
    for (int c = 0; c < 2; ++c) {
        PieceSet live = pos.pieces[c];
        // Indexed by type - PAWN, so the loop below needs PAWN to QUEEN to be consecutive.
        const PieceSet* kinds[5] = {pos.pawns, pos.knights, pos.bishops, pos.rooks, pos.queens};
        for (int t = PAWN; t <= QUEEN; ++t)
            if ((kinds[t - PAWN][c] & live) != f.by_type[c][t])
                return format("type %d set of side %d: %#x live, recomputed %#x", t, c,
                              kinds[t - PAWN][c] & live, f.by_type[c][t]);
        PieceSet q = f.by_type[c][QUEEN], b = f.by_type[c][BISHOP], r = f.by_type[c][ROOK];
        if ((pos.diagonal_sliders[c] & live) != (b | q))
            return format("diagonal_sliders[%d] wrong", c);
        if ((pos.orthogonal_sliders[c] & live) != (r | q))
            return format("orthogonal_sliders[%d] wrong", c);
        if ((pos.sliders[c] & live) != (b | r | q)) return format("sliders[%d] wrong", c);
        for (int rank = 0; rank < 8; ++rank)
            if ((pos.pawns_by_rank[c][rank] & live) != f.pawns_by_rank[c][rank])
                return format("pawns_by_rank[%d][%d] %#x, recomputed %#x", c, rank,
                              pos.pawns_by_rank[c][rank] & live, f.pawns_by_rank[c][rank]);
        // The message prints i - 1, the file itself, not the array index.
        for (int i = 0; i < 10; ++i)
            if (pos.pawn_files[c][i] != f.pawn_files[c][i])
                return format("pawn file %d of side %d: %#x, recomputed %#x", i - 1, c,
                              pos.pawn_files[c][i], f.pawn_files[c][i]);
        if (pos.material[c] != f.material[c])
            return format("material[%d] %d, recomputed %d", c, pos.material[c], f.material[c]);
        if (pos.material_signature[c] != f.signature[c])
            return format("material_signature[%d] %#x, recomputed %#x", c,
                          pos.material_signature[c], f.signature[c]);
    }
    return {};
}

// key_b must match exactly; key_a gets the en-passant key added and may then differ only by corner
// keys.
std::string check_key(const Position& pos, const Fresh& f) {
    if (pos.key_b != f.key_b) return format("key B %#x, recomputed %#x", pos.key_b, f.key_b);
    int side = static_cast<int>(pos.side_to_move);
    u32 want_a = f.key_a;
    // ep_square 0 means none. A set square must be on rank 5 with White to move or rank 2 with
    // Black (from 0), empty, and hit by a pawn of the side to move in the fresh map.
    if (pos.ep_square != 0) {
        int s = pos.ep_square;
        int rank = side == WHITE ? 5 : 2;
        if (s >= 64 || square_rank(s) != rank || pos.piece_type[s] != NO_PIECE ||
            !(f.maps[side][s].weights & ATTACK_FIELD_MASK[PAWN]))
            return format("en-passant square %s that no pawn of the side to move can take on",
                          square_name(s).c_str());
        want_a ^= ZOBRIST_SQUARE_KEYS[s];
    }
    constexpr int CORNERS[4] = {SQ_A1, SQ_H1, SQ_A8, SQ_H8};
    // All 16 subsets of the four corner keys are tried; example: subset 5 has bits 0 and 2, so the
    // a1 and a8 keys are XORed in.
    for (int subset = 0; subset < 16; ++subset) {
        u32 k = want_a;
        for (int i = 0; i < 4; ++i)
            if (subset >> i & 1) k ^= ZOBRIST_SQUARE_KEYS_ORIGINAL[CORNERS[i]];
        if (k == pos.key_a) return {};
    }
    return format("key A %#x differs from the recomputed %#x by more than corner keys", pos.key_a,
                  want_a);
}

}  // namespace

std::string square_name(int square) {
    // Squares outside 0 to 63 print as '#' and the number, so a bad value still shows in a
    // message; 63 gives "h8".
    if (square < 0 || square >= 64) return format("#%d", square);
    return format("%c%c", 'a' + square_file(square), '1' + square_rank(square));
}

int setup_fen(const char* fen) {
    char text[512];
    // engine_setup_fen takes writable text, so the FEN is copied into a local buffer, cut at 511
    // characters.
    std::snprintf(text, sizeof text, "%s", fen);
    return engine_setup_fen(text);
}

// Stops at the first error. Lists come first because the recomputation indexes by colour and slot
// bit; maps come before sets, hanging values and key, so a map fault is reported as such rather
// than as a hanging or en-passant difference.
std::string board_check_consistency(const Position& pos) {
    std::string error = check_lists(pos);
    if (!error.empty()) return error;
    auto f = std::make_unique<Fresh>();
    compute_maps(pos, *f);
    compute_sets(pos, *f);
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 64; ++s) {
            error = compare_entry(c, s, pos.attack_maps[c][s], f->maps[c][s]);
            if (!error.empty()) return error;
        }
    error = check_sets(pos, *f);
    if (!error.empty()) return error;
    error = check_hanging(pos, *f);
    if (!error.empty()) return error;
    return check_key(pos, *f);
}

namespace {

// A named byte range of Position, used to turn a differing byte offset into a field name.
struct FieldSpan {
    const char* name;
    std::size_t offset, size;
};

#define TOLVAN_FIELD(f) FieldSpan{#f, offsetof(Position, f), sizeof(Position::f)}
// Searched in this order for the first span holding a differing byte; bytes in no span, such as
// padding or fields not listed, get the bare offset.
const FieldSpan POSITION_FIELDS[] = {
    TOLVAN_FIELD(side_to_move), TOLVAN_FIELD(piece_type), TOLVAN_FIELD(piece_colour),
    TOLVAN_FIELD(moved_count), TOLVAN_FIELD(piece_square), TOLVAN_FIELD(pieces),
    TOLVAN_FIELD(diagonal_sliders), TOLVAN_FIELD(orthogonal_sliders), TOLVAN_FIELD(sliders),
    TOLVAN_FIELD(pawns_by_rank), TOLVAN_FIELD(undo_index), TOLVAN_FIELD(ply),
    TOLVAN_FIELD(last_irreversible_ply), TOLVAN_FIELD(balance_change),
    TOLVAN_FIELD(balance_shifted), TOLVAN_FIELD(gain_shifted), TOLVAN_FIELD(key_a),
    TOLVAN_FIELD(key_b), TOLVAN_FIELD(last_to_square), TOLVAN_FIELD(ep_square),
    TOLVAN_FIELD(own_side), TOLVAN_FIELD(pawns), TOLVAN_FIELD(knights), TOLVAN_FIELD(bishops),
    TOLVAN_FIELD(rooks), TOLVAN_FIELD(queens), TOLVAN_FIELD(material_signature),
    TOLVAN_FIELD(hanging_set), TOLVAN_FIELD(slot_bit), TOLVAN_FIELD(hanging_value),
    TOLVAN_FIELD(pawn_files), TOLVAN_FIELD(dirty_set), TOLVAN_FIELD(hanging_sum),
    TOLVAN_FIELD(material), TOLVAN_FIELD(threat_slots), TOLVAN_FIELD(saved_hanging_sum),
    TOLVAN_FIELD(sole_guard_set), TOLVAN_FIELD(sole_guard_squares), TOLVAN_FIELD(killer1),
    TOLVAN_FIELD(killer2), TOLVAN_FIELD(attack_maps), TOLVAN_FIELD(undo),
    TOLVAN_FIELD(last_gain),
};
#undef TOLVAN_FIELD

// Blanks what a make and unmake may leave different.
void blank_exempt(Position& p) {
    p.balance_change = 0;
    p.last_gain = 0;
    p.saved_hanging_sum[0] = p.saved_hanging_sum[1] = 0;
    p.dirty_set[0] = p.dirty_set[1] = 0;
    // Make's saved attack states are working store, like the records above
    // the top.
    p.snapshot_valid = 0;
    std::memset(static_cast<void*>(p.attack_snapshots), 0, sizeof p.attack_snapshots);
    // Only empty squares are blanked; moved_count and slot_bit of occupied squares still have to
    // match.
    for (int s = 0; s < 64; ++s)
        if (p.piece_type[s] == NO_PIECE) {
            p.moved_count[s] = 0;
            p.slot_bit[s] = 0;
        }
    // Records from undo_index + 1 up to the last are cleared; with the top already the last
    // record, or an index out of range, nothing is cleared.
    if (p.undo_index >= 0 && p.undo_index < UNDO_RECORDS - 1)
        std::memset(&p.undo[p.undo_index + 1], 0,
                    sizeof(UndoRecord) * static_cast<std::size_t>(UNDO_RECORDS - 1 - p.undo_index));
}

}  // namespace

// Blanks heap copies so the caller's Positions are never touched, then compares byte by byte and
// names the first differing byte by field and offset within it; padding is compared too, as memcpy
// carries it over.
std::string board_compare_restored(const Position& before, const Position& after) {
    auto a = std::make_unique<Position>();
    auto b = std::make_unique<Position>();
    std::memcpy(static_cast<void*>(a.get()), &before, sizeof(Position));
    std::memcpy(static_cast<void*>(b.get()), &after, sizeof(Position));
    blank_exempt(*a);
    blank_exempt(*b);
    const auto* x = reinterpret_cast<const unsigned char*>(a.get());
    const auto* y = reinterpret_cast<const unsigned char*>(b.get());
    for (std::size_t i = 0; i < sizeof(Position); ++i) {
        if (x[i] == y[i]) continue;
        for (const FieldSpan& field : POSITION_FIELDS)
            if (i >= field.offset && i < field.offset + field.size)
                return format("%s differs at byte %zu", field.name, i - field.offset);
        return format("Position differs at byte %zu", i);
    }
    return {};
}
