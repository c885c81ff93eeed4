// Positions of one tablebase's material as the index calculators see them,
// and whether they can arise: men on distinct squares, pawns on ranks 2-7,
// kings apart, the side not to move not in check, and a sound en-passant
// square. Shared by the entry-count program and the tests.
#pragma once

#include <cstring>

#include "board/base.h"
#include "tablebase/index/index.h"
#include "tablebase/index/layout.h"

// Colours as the table holds them (invert 0): White's pawns move up.
struct TbPosition {
    u32 lists[2][16];
    u8 count[2][TB_TYPES];
    int side;  // to move
    u32 ep;    // TB_NO_EP for none
};

inline TbPosition tbp_empty(int id, int side) {
    TbPosition p;
    std::memset(&p, 0, sizeof p);
    const TbMaterial m = tb_material(TB_TABLE_NAMES[id]);
    std::memcpy(p.count, m.count, sizeof p.count);
    p.side = side;
    p.ep = TB_NO_EP;
    return p;
}

inline u32& tbp_square(TbPosition& p, int colour, int type, int j) { return p.lists[colour][3 * type + j]; }
inline u32 tbp_square(const TbPosition& p, int colour, int type, int j) { return p.lists[colour][3 * type + j]; }

inline u64 tbp_occupancy(const TbPosition& p) {
    u64 occ = 0;
    for (int c = 0; c < 2; ++c) {
        occ |= u64{1} << p.lists[c][15];
        for (int t = 0; t < TB_TYPES; ++t)
            for (int j = 0; j < p.count[c][t]; ++j) occ |= u64{1} << tbp_square(p, c, t, j);
    }
    return occ;
}

inline int tbp_men(const TbPosition& p) {
    int n = 2;
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < TB_TYPES; ++t) n += p.count[c][t];
    return n;
}

// A man of `colour` and `type` on `from` attacks `to` over the occupancy.
inline bool tbp_attacks(int colour, int type, u32 from, u32 to, u64 occ) {
    int ff = tb_file(from), fr = tb_rank(from), tf = tb_file(to), tr = tb_rank(to);
    int df = tf - ff, dr = tr - fr;
    int adf = df < 0 ? -df : df, adr = dr < 0 ? -dr : dr;
    if (type == TB_TYPE_PAWN) return adf == 1 && dr == (colour == 0 ? 1 : -1);
    if (type == TB_TYPE_KNIGHT) return (adf == 1 && adr == 2) || (adf == 2 && adr == 1);
    bool diagonal = adf == adr && adf > 0, straight = (adf == 0) != (adr == 0);
    if (!((type == TB_TYPE_BISHOP && diagonal) || (type == TB_TYPE_ROOK && straight) ||
          (type == TB_TYPE_QUEEN && (diagonal || straight))))
        return false;
    int sf = (df > 0) - (df < 0), sr = (dr > 0) - (dr < 0);
    for (int f = ff + sf, r = fr + sr; f != tf || r != tr; f += sf, r += sr)
        if (occ >> (r * 8 + f) & 1) return false;
    return true;
}

// The king of `colour` stands attacked by the other side's men.
inline bool tbp_in_check(const TbPosition& p, int colour) {
    const u64 occ = tbp_occupancy(p);
    const u32 king = p.lists[colour][15];
    const int other = colour ^ 1;
    for (int t = 0; t < TB_TYPES; ++t)
        for (int j = 0; j < p.count[other][t]; ++j)
            if (tbp_attacks(other, t, tbp_square(p, other, t, j), king, occ)) return true;
    return false;
}

// The en-passant square is sound: the other side's pawn stands beyond it
// after a double step over it from an empty start square, and a pawn of the
// side to move can take.
inline bool tbp_ep_sound(const TbPosition& p, u64 occ) {
    const u32 e = p.ep;
    const int s = p.side, o = s ^ 1;
    if (e > 63 || tb_rank(e) != (s == 0 ? 5 : 2)) return false;
    const u32 moved = s == 0 ? e - 8 : e + 8, start = s == 0 ? e + 8 : e - 8;
    if (occ >> e & 1 || occ >> start & 1) return false;
    bool moved_found = false;
    for (int j = 0; j < p.count[o][TB_TYPE_PAWN]; ++j) moved_found |= tbp_square(p, o, TB_TYPE_PAWN, j) == moved;
    bool capturer = false;
    for (int j = 0; j < p.count[s][TB_TYPE_PAWN]; ++j)
        capturer |= tbp_attacks(s, TB_TYPE_PAWN, tbp_square(p, s, TB_TYPE_PAWN, j), e, occ);
    return moved_found && capturer;
}

inline bool tbp_legal(const TbPosition& p) {
    const u64 occ = tbp_occupancy(p);
    if (__builtin_popcountll(occ) != tbp_men(p)) return false;
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < p.count[c][TB_TYPE_PAWN]; ++j) {
            u32 s = tbp_square(p, c, TB_TYPE_PAWN, j);
            if (s < 8 || s > 55) return false;
        }
    u32 a = p.lists[0][15], b = p.lists[1][15];
    int df = tb_file(a) - tb_file(b), dr = tb_rank(a) - tb_rank(b);
    if (df >= -1 && df <= 1 && dr >= -1 && dr <= 1) return false;
    if (tbp_in_check(p, p.side ^ 1)) return false;
    return p.ep == TB_NO_EP || tbp_ep_sound(p, occ);
}

inline u64 tbp_index(int id, const TbPosition& p) {
    return tb_index_calculator(id, p.side)(p.lists[0], p.lists[1], p.ep, 0);
}
