// Lays a solved table out by the engine's index calculators. Every legal
// position whose side-to-move king stands where the calculators turn it (a1-d4
// without pawns, files a-d with pawns) is numbered; each number's entry gets
// the position's value, and numbers no legal position reaches stay "no
// result". Two positions of one number must agree: a check on our values and
// on the calculators at once.
#include "tools/tbgen/write.h"

#include <algorithm>

#include "tablebase/index/index.h"
#include "tools/tbgen/file_io.h"

namespace {

constexpr int SLOT_OF_TYPE[7] = {0, TB_SLOT_PAWN, TB_SLOT_KNIGHT, TB_SLOT_BISHOP, TB_SLOT_ROOK, TB_SLOT_QUEEN,
                                 TB_SLOT_KING};

// Calls f for every legal position of the side whose king stands in the
// squares the calculators turn it to; like men once each, in increasing
// square order, and each ep square a position can have.
template <class F>
void for_each_position(const GenTable& t, int side, F&& f) {
    const int n = t.men.count;
    GenPos pos;
    pos.side = static_cast<u8>(side);
    std::array<int, GEN_MAX_MEN> sq{};
    auto kept = [&](int s) { return t.pawns ? (s & 7) < 4 : (s & 7) < 4 && (s >> 3) < 4; };
    auto visit = [&]() {
        for (int i = 0; i < n; ++i) pos.sq[static_cast<size_t>(i)] = static_cast<u8>(sq[static_cast<size_t>(i)]);
        pos.ep = 0;
        if (gen_legal(t.men, pos)) f(pos);
        for (int i = 2; i < n; ++i) {
            if (t.men.type[i] != PAWN || t.men.colour[i] == side) continue;
            pos.ep = static_cast<u8>(pos.sq[static_cast<size_t>(i)] + (side == WHITE ? 8 : -8));
            if (gen_legal(t.men, pos)) f(pos);
        }
    };
    // Odometer over the squares of men 0..n-1; the side's king limited.
    for (;;) {
        bool sorted = true;
        for (int i = 3; i < n; ++i)
            if (t.men.colour[i] == t.men.colour[i - 1] && t.men.type[i] == t.men.type[i - 1] &&
                sq[static_cast<size_t>(i)] <= sq[static_cast<size_t>(i - 1)])
                sorted = false;
        if (sorted && kept(sq[static_cast<size_t>(side)])) visit();
        int i = n - 1;
        while (i >= 0 && ++sq[static_cast<size_t>(i)] == 64) sq[static_cast<size_t>(i--)] = 0;
        if (i < 0) return;
    }
}

}  // namespace

bool gen_entry_byte(u16 v, i8* byte) {
    if (v == GEN_BROKEN) {
        *byte = 127;
    } else if (v == GEN_DRAW) {
        *byte = 0;
    } else if (gen_is_win(v)) {
        const int n = (v + 1) / 2;
        if (n > 127) return false;
        *byte = static_cast<i8>(n == 127 ? -128 : 127 - n);
    } else {
        const int n = v / 2;
        if (n > 126) return false;
        *byte = static_cast<i8>(n == 126 ? -127 : n - 126);
    }
    return true;
}

i16 gen_entry_wide(u16 v) {
    if (v == GEN_BROKEN) return 32767;
    if (v == GEN_DRAW) return 0;
    if (gen_is_win(v)) return static_cast<i16>(32767 - (v + 1) / 2);
    return static_cast<i16>(-32766 + v / 2);
}

bool gen_side_bytes(const GenTable& t, int side, bool wide, std::vector<u8>* bytes, GenFileStats* stats,
                    std::string* error) {
    const int id = tb_index_table_id(t.name);
    tb_index_init();
    const TbIndexFunction index_of = id > 0 ? tb_index_calculator(id, side) : nullptr;
    const u64 entries = id > 0 ? tb_index_entry_count(id, side) : 0;
    if (!index_of || !entries) {
        *error = "no index calculator for " + t.name;
        return false;
    }
    std::vector<u16> values(entries, GEN_BROKEN);
    *stats = GenFileStats{};
    stats->entries = entries;
    bool ok = true;
    for_each_position(t, side, [&](const GenPos& pos) {
        if (!ok) return;
        u32 lists[2][16] = {};
        int next[2][7] = {};
        for (int i = 0; i < t.men.count; ++i) {
            const int c = t.men.colour[i], type = t.men.type[i];
            lists[c][SLOT_OF_TYPE[type] + next[c][type]++] = pos.sq[static_cast<size_t>(i)];
        }
        const u64 index = index_of(lists[WHITE], lists[BLACK], pos.ep ? pos.ep : TB_NO_EP, 0);
        const u16 v = gen_table_value(t, pos);
        ++stats->positions;
        if (index >= entries) {
            *error = gen_fen(t, pos) + " is numbered " + std::to_string(index) + ", beyond the file's " +
                     std::to_string(entries) + " entries";
            ok = false;
        } else if (values[index] != GEN_BROKEN && values[index] != v) {
            *error = gen_fen(t, pos) + " shares entry " + std::to_string(index) + " with a position of another value";
            ok = false;
        } else {
            stats->filled += values[index] == GEN_BROKEN;
            values[index] = v;
        }
    });
    if (!ok) return false;
    bytes->clear();
    bytes->reserve(entries * (wide ? 2 : 1));
    for (u16 v : values) {
        if (wide) {
            const u16 w = static_cast<u16>(gen_entry_wide(v));
            bytes->push_back(static_cast<u8>(w & 255));
            bytes->push_back(static_cast<u8>(w >> 8));
            continue;
        }
        i8 b;
        if (!gen_entry_byte(v, &b)) {
            *error = t.name + ": a distance to mate beyond an 8-bit entry";
            return false;
        }
        bytes->push_back(static_cast<u8>(b));
    }
    return true;
}

bool gen_write_table(const GenTable& t, const std::string& dir, const GenWriteOptions& options,
                     std::vector<std::string>* paths, std::string* error) {
    // Tables of up to five men are all 8-bit (the wide ones have six).
    constexpr bool WIDE = false;
    for (int side = 0; side < (gen_symmetric_table(t.name) ? 1 : 2); ++side) {
        std::vector<u8> bytes;
        GenFileStats stats;
        if (!gen_side_bytes(t, side, WIDE, &bytes, &stats, error)) return false;
        std::string path = dir + "/" + t.name + (side ? ".nbb" : ".nbw");
        if (options.spoil && side == 0) {
            auto held = std::find_if(bytes.begin(), bytes.end(), [](u8 b) { return b != 127; });
            if (held != bytes.end()) *held = *held == 0 ? 126 : 0;
        }
        if (options.compress) {
            bytes = emd_compress(bytes.data(), bytes.size(), options.emd);
            if (bytes.empty()) {
                *error = "cannot compress " + path;
                return false;
            }
            path += ".emd";
        }
        std::string why;
        if (!gen_write_file(path, bytes, &why)) {
            *error = "cannot write " + path + ": " + why;
            return false;
        }
        paths->push_back(path);
    }
    return true;
}
