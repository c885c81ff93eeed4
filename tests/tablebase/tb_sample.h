// Random positions of a table side that can arise, the board symmetries the
// numbering folds together, and a key that names a position up to them.
#pragma once

#include <algorithm>

#include "tests/common/rng.h"
#include "tools/tb_positions.h"

// The eight symmetries of the board: XOR with 0, 7, 56 or 63, then, for the
// odd ones, reflection in the a1-h8 diagonal.
inline u32 tb_symmetry(int symmetry, u32 square) {
    static constexpr u32 XOR[4] = {0, 7, 56, 63};
    const u32 s = square ^ XOR[symmetry >> 1];
    return symmetry & 1 ? TB_DIAGONAL_REFLECT[s] : s;
}

inline TbPosition tb_transform(const TbPosition& p, int symmetry) {
    TbPosition q = p;
    for (int c = 0; c < 2; ++c) {
        q.lists[c][15] = tb_symmetry(symmetry, p.lists[c][15]);
        for (int t = 0; t < TB_TYPES; ++t)
            for (int j = 0; j < p.count[c][t]; ++j) tbp_square(q, c, t, j) = tb_symmetry(symmetry, tbp_square(p, c, t, j));
    }
    if (p.ep != TB_NO_EP) q.ep = tb_symmetry(symmetry, p.ep);
    return q;
}

// Symmetries that keep a table's positions: all eight without pawns, the
// file mirror (2) with pawns.
inline int tb_random_symmetry(Rng& rng, bool pawns) {
    if (pawns) return rng.chance(50) ? 2 : 0;
    return rng.below(8);
}

// The position in the numbering's frame: the side to move's king on files
// a-d (with pawns) or in a1-d1-d4 with the other king on or below the
// diagonal when it stands on it (without); like men as sets.
inline u64 tb_position_key(const TbPosition& p, bool pawns) {
    const u32 ks = p.lists[p.side][15], ko = p.lists[p.side ^ 1][15];
    TbPosition q = p;
    if (pawns) {
        q = tb_transform(p, tb_file(ks) >= 4 ? 2 : 0);
    } else {
        // The first symmetry that brings the position into the frame. With
        // both kings on one long diagonal two do, and their images are
        // positions of their own: the first has no reflection.
        for (int symmetry = 0; symmetry < 8; ++symmetry) {
            u32 a = tb_symmetry(symmetry, ks), b = tb_symmetry(symmetry, ko);
            if (TB_KING_TRIANGLE[a] && (TB_OFF_DIAGONAL[a] || TB_ON_OR_BELOW_DIAGONAL[b])) {
                q = tb_transform(p, symmetry);
                break;
            }
        }
    }
    u64 key = q.lists[0][15] | u64{q.lists[1][15]} << 6;
    int shift = 12;
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < TB_TYPES; ++t) {
            u32 s[3] = {};
            for (int j = 0; j < q.count[c][t]; ++j) s[j] = tbp_square(q, c, t, j);
            std::sort(s, s + q.count[c][t]);
            for (int j = 0; j < q.count[c][t]; ++j, shift += 6) key |= u64{s[j]} << shift;
        }
    return key | u64{q.ep} << 50 | u64(p.side) << 57;
}

// A random position of the table side that can arise; with_ep asks for one
// with an en-passant capture (the table has pawns on both sides).
inline TbPosition tb_random_position(Rng& rng, int id, int side, bool with_ep) {
    for (;;) {
        TbPosition p = tbp_empty(id, side);
        u64 occ = 0;
        auto take = [&](u32 lo, u32 hi) {
            u32 s;
            do s = lo + static_cast<u32>(rng.below(static_cast<int>(hi - lo)));
            while (occ >> s & 1);
            occ |= u64{1} << s;
            return s;
        };
        int first[2][TB_TYPES] = {};
        if (with_ep) {
            int o = side ^ 1;
            u32 f = static_cast<u32>(rng.below(8));
            u32 e = (side == 0 ? 40 : 16) + f;
            u32 moved = side == 0 ? e - 8 : e + 8, start = side == 0 ? e + 8 : e - 8;
            u32 capturer = f == 0 ? moved + 1 : f == 7 ? moved - 1 : (rng.chance(50) ? moved + 1 : moved - 1);
            p.ep = e;
            occ = u64{1} << e | u64{1} << moved | u64{1} << start | u64{1} << capturer;
            tbp_square(p, side, TB_TYPE_PAWN, 0) = capturer;
            tbp_square(p, o, TB_TYPE_PAWN, 0) = moved;
            first[side][TB_TYPE_PAWN] = first[o][TB_TYPE_PAWN] = 1;
        }
        p.lists[0][15] = take(0, 64);
        p.lists[1][15] = take(0, 64);
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < TB_TYPES; ++t)
                for (int j = first[c][t]; j < p.count[c][t]; ++j)
                    tbp_square(p, c, t, j) = t == TB_TYPE_PAWN ? take(8, 56) : take(0, 64);
        // Shuffle like men so that no slot order is special.
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < TB_TYPES; ++t)
                if (p.count[c][t] > 1)
                    std::swap(tbp_square(p, c, t, 0), tbp_square(p, c, t, rng.below(p.count[c][t])));
        if (tbp_legal(p)) return p;
    }
}
