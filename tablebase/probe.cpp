// The probe the evaluation calls: the table by the men counts, the square
// lists for its index calculator, the entry through the chunk cache, and the
// stored value turned into moves to mate. A bitmap remembers materials whose
// reads failed, so that they are not tried again.
#include <bit>

#include "board/board.h"
#include "tablebase/cache.h"
#include "tablebase/registry.h"
#include "tablebase/tablebase.h"

u32 TbHits = 0;

u32 tb_hits() { return tb_shared_load(TbHits); }
u8* TbAvailability = nullptr;
u32 TbAvailabilityBytes = 0;

namespace {

constexpr i32 TB_VALUE_MATE = 32767;    // 32767 - n: the side to move mates in n
constexpr i32 TB_VALUE_MATED = -32766;  // -32766 + n: the side to move is mated in n
// 8-bit files hold the values nearest to a mate as bytes offset by this.
constexpr i32 TB_BYTE_OFFSET = 32640;
constexpr u32 WIDE_ENTRIES_PER_CHUNK = TB_CHUNK_SIZE / 2;
constexpr u64 CHUNK_MAX = 0xffffffffu;

// Entries of the Black-to-move kppkp file known to be stored wrong: each is
// a loss in 127 moves.
constexpr int KPPKP_ID = 36;
constexpr u64 KPPKP_MATED_127[7] = {56802428, 56811076, 56849992, 56858640, 59592489, 67775659, 71071628};
constexpr i32 KPPKP_MATED_127_VALUE = -32639;
static_assert(TB_TABLE_NAMES[KPPKP_ID] == "kppkp");

// The first slot of each man type in a TbPieceSquares list, pawn to queen.
constexpr int TYPE_SLOTS[6] = {0, TB_SLOT_PAWN, TB_SLOT_KNIGHT, TB_SLOT_BISHOP, TB_SLOT_ROOK, TB_SLOT_QUEEN};
constexpr int SLOTS_PER_TYPE = 3;

i32 byte_value(i32 b) {
    if (b == 0 || b == 127) return b == 0 ? 0 : TB_SCORE_UNKNOWN;
    if (b > 0) return b + TB_BYTE_OFFSET;
    if (b == -128) return TB_BYTE_OFFSET;
    if (b == -127) return -TB_BYTE_OFFSET;
    return b - TB_BYTE_OFFSET;
}

// Fills one side's square list, men of each type from the highest slot down,
// and appends a digit per man to the material signature. False when a type
// has more men than its slots.
bool fill_squares(const Position* pos, int colour, u32* squares, u32* signature) {
    for (int type = PAWN; type <= QUEEN; ++type) {
        PieceSet set = pos->type_sets(type)[colour] & pos->pieces[colour];
        int n = 0;
        while (set != 0) {
            if (n == SLOTS_PER_TYPE) return false;
            int slot = 31 - std::countl_zero(set);
            set &= ~(PieceSet{1} << slot);
            squares[TYPE_SLOTS[type] + n++] = pos->piece_square[colour][slot];
            *signature = *signature * 10 + static_cast<u32>(colour * 5 + type - PAWN);
        }
    }
    squares[TB_SLOT_KING] = pos->piece_square[colour][0];
    return true;
}

}  // namespace

i32 tb_probe_table(i32 id, i32 side, u64 index) {
    const TbDescriptor& d = TbDescriptors[id];
    // A symmetric table's one file serves both sides.
    const int s = (d.flags & TB_FLAG_SYMMETRIC) ? 0 : side;
    if (TbCache.entry_count == 0 || d.buckets[s] == nullptr) return TB_SCORE_UNKNOWN;
    if (d.flags & TB_FLAG_WIDE) {
        u64 chunk = index / WIDE_ENTRIES_PER_CHUNK;
        if (chunk > CHUNK_MAX) return TB_SCORE_UNKNOWN;
        i32 o = static_cast<i32>(2 * (index % WIDE_ENTRIES_PER_CHUNK));
        i32 lo = tb_read_chunk_byte(id, s, static_cast<u32>(chunk), o);
        if (lo == TB_SCORE_UNKNOWN) return lo;
        i32 hi = tb_read_chunk_byte(id, s, static_cast<u32>(chunk), o + 1);
        if (hi == TB_SCORE_UNKNOWN) return hi;
        return hi * 256 + (lo & 255);
    }
    if (id == KPPKP_ID && s == 1)
        for (u64 broken : KPPKP_MATED_127)
            if (index == broken) return KPPKP_MATED_127_VALUE;
    u64 chunk = index / TB_CHUNK_SIZE;
    if (chunk > CHUNK_MAX) return TB_SCORE_UNKNOWN;
    i32 b = tb_read_chunk_byte(id, s, static_cast<u32>(chunk), static_cast<i32>(index % TB_CHUNK_SIZE));
    return b == TB_SCORE_UNKNOWN ? b : byte_value(b);
}

i32 tb_probe_position(Position* pos, i32 side, i32* score) {
    // Step 1: men counts from the material signatures, in trie order.
    i32 counts[TB_TRIE_LEVELS];
    for (int colour = 0; colour < 2; ++colour) {
        u32 sig = pos->material_signature[colour];
        counts[colour * 5 + 0] = static_cast<i32>((sig >> 16) & 15);
        counts[colour * 5 + 1] = static_cast<i32>((sig >> 20) & 3);
        counts[colour * 5 + 2] = static_cast<i32>((sig >> 22) & 3);
        counts[colour * 5 + 3] = static_cast<i32>((sig >> 24) & 3);
        counts[colour * 5 + 4] = static_cast<i32>((sig >> 26) & 7);
    }
    // Step 2: the table.
    i32 id = tb_lookup_table_id(counts);
    if (id == 0) return 0;

    // Steps 3-4: square lists and the material's bit.
    u32 squares[2][16] = {};
    u32 signature = 2 + static_cast<u32>(side);
    if (!fill_squares(pos, WHITE, squares[WHITE], &signature) ||
        !fill_squares(pos, BLACK, squares[BLACK], &signature))
        return 0;
    const u32 byte = signature / 8;
    const u8 bit = static_cast<u8>(1u << (signature % 8));
    // Other threads clear bits of the bitmap too.
    if (TbAvailability == nullptr || byte >= TbAvailabilityBytes || !(tb_shared_load(TbAvailability[byte]) & bit))
        return 0;

    // Step 5: a table of the reversed colours reads Black as its White.
    const u32* white = squares[WHITE];
    const u32* black = squares[BLACK];
    i32 invert = 0;
    i32 table_side = side;
    if (id < 0) {
        id = -id;
        white = squares[BLACK];
        black = squares[WHITE];
        table_side ^= 1;
        invert = 1;
    }
    // Steps 6-8: the entry index.
    if (!tb_is_registered(id, table_side)) return 0;
    TbIndexFunction index_function = tb_get_index_function(id, table_side);
    if (index_function == nullptr) return 0;
    const u32 ep = pos->ep_square == 0 ? TB_NO_EP : pos->ep_square;
    const u64 index = index_function(white, black, ep, invert);

    // Steps 9-10: the value, or no result and the material's bit cleared.
    const i32 v = tb_probe_table(id, table_side, index);
    if (v == TB_SCORE_UNKNOWN) {
        tb_shared_and(TbAvailability[byte], static_cast<u8>(~bit));
        return 0;
    }
    tb_shared_add(TbHits, u32{1});
    *score = v > 0 ? TB_VALUE_MATE - v : v < 0 ? TB_VALUE_MATED - v : 0;
    return 1;
}
