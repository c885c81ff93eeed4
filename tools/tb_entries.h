// Entry counts: 1 + the highest index of a position that can arise. Far too
// many six-men positions to try them all, so the search walks the index's
// most significant part (king pair and enumerated group, or the en-passant
// block) from the top down and completes only the first prefix that has a
// legal completion; a brute force over every position checks it on small
// tables.
#pragma once

#include <algorithm>
#include <vector>

#include "tablebase/index/layout.h"
#include "tablebase/index/tables.h"
#include "tools/tb_positions.h"

namespace tb_entries {

struct KingPair {
    u32 first, second;
};

// The pairs of a numbering in pair order.
inline std::vector<KingPair> king_pairs(bool pawns) {
    std::vector<KingPair> pairs(pawns ? TB_PAWN_PAIRS : TB_PAWNLESS_PAIRS);
    for (u32 a = 0; a < 64; ++a)
        for (u32 b = 0; b < 64; ++b) {
            i16 n = pawns ? TB_PAWN_KING_PAIRS[a][b] : TB_PAWNLESS_KING_PAIRS[a][b];
            if (n != TB_KING_PAIR_NONE) pairs[static_cast<std::size_t>(n)] = {a, b};
        }
    return pairs;
}

inline u64 group_total(const TbGroup& g, bool pawns) {
    const u8* k = g.kind;
    switch (g.size) {
    case 0: return pawns ? TB_PAWN_PAIRS : TB_PAWNLESS_PAIRS;
    case 1: return pawns ? TbPositionCount1[k[0]] : TbPawnlessPositionCount1[k[0]];
    case 2: return pawns ? TbPositionCount2[k[0]][k[1]] : TbPawnlessPositionCount2[k[0]][k[1]];
    default: return pawns ? TbPositionCount3[k[0]][k[1]][k[2]] : TbPawnlessPositionCount3[k[0]][k[1]][k[2]];
    }
}

// Every placement of the group's men on the squares their kinds allow
// against the other king (frame squares, XORed with flip for the board).
inline void place_group(const TbGroup& g, u32 ks, u32 ko, u32 flip, TbPosition& p, int i, u32 lowest,
                        std::vector<std::array<u32, 3>>& out) {
    // A group holds at most three men; the bound also lets the compiler see it.
    if (i == g.size || i >= 3) {
        std::array<u32, 3> squares{};
        for (int j = 0; j < i; ++j) squares[static_cast<std::size_t>(j)] = p.lists[g.colour][g.slot[j]];
        out.push_back(squares);
        return;
    }
    const int kind = g.kind[i];
    const u32 from = i > 0 && g.kind[i - 1] == kind ? lowest : 0;
    for (u32 s = from; s < 64; ++s) {
        if (s == ks || TbEnumTable[kind][ko][s] == TB_ENUM_NONE) continue;
        p.lists[g.colour][g.slot[i]] = s ^ flip;
        place_group(g, ks, ko, flip, p, i + 1, s + 1, out);
    }
}

// Like men of one colour and type placed together, from slot `first` of
// their type on.
struct MenSet {
    u8 colour, type, count, first;
};

inline std::vector<MenSet> men_of(const TbDigit* digits, int count, bool after_capture) {
    std::vector<MenSet> out;
    for (int i = 0; i < count; ++i) {
        const TbDigit& d = digits[i];
        out.push_back({d.colour, d.type, d.count, static_cast<u8>(after_capture && d.type == TB_TYPE_PAWN)});
    }
    return out;
}

// Places the sets men[i..] on free squares in every way (like men as a set)
// and hands each complete position to `visit`.
template <typename Visit>
void place_men(TbPosition& p, const std::vector<MenSet>& men, std::size_t i, u64 occ, Visit& visit) {
    if (i == men.size()) {
        visit(p);
        return;
    }
    const MenSet& set = men[i];
    const bool pawn = set.type == TB_TYPE_PAWN;
    const u32 hi = pawn ? 56 : 64;
    auto place = [&](auto& self, int j, u32 from, u64 used) -> void {
        if (j == set.count) {
            place_men(p, men, i + 1, used, visit);
            return;
        }
        for (u32 s = from; s < hi; ++s) {
            if (used >> s & 1) continue;
            tbp_square(p, set.colour, set.type, set.first + j) = s;
            self(self, j + 1, s + 1, used | u64{1} << s);
        }
    };
    place(place, 0, pawn ? 8 : 0, occ);
}

// The first free placement of the sets; false when there is none.
inline bool place_men_once(TbPosition& p, const std::vector<MenSet>& men, u64 occ) {
    for (const MenSet& set : men) {
        const u32 hi = set.type == TB_TYPE_PAWN ? 56 : 64;
        u32 s = set.type == TB_TYPE_PAWN ? 8 : 0;
        for (int j = 0; j < set.count; ++j) {
            while (s < hi && occ >> s & 1) ++s;
            if (s >= hi) return false;
            tbp_square(p, set.colour, set.type, set.first + j) = s;
            occ |= u64{1} << s;
        }
    }
    return true;
}

inline u64 men_bits(const TbPosition& p, const TbGroup& g) {
    u64 bits = 0;
    for (int j = 0; j < g.size; ++j) bits |= u64{1} << p.lists[g.colour][g.slot[j]];
    return bits;
}

inline void set_men(TbPosition& p, const TbGroup& g, const std::array<u32, 3>& squares) {
    for (int j = 0; j < g.size; ++j) p.lists[g.colour][g.slot[j]] = squares[static_cast<std::size_t>(j)];
}

// A placement of the index's most significant men and the index part it gives.
struct Prefix {
    u64 value;
    std::array<u32, 3> squares;
};

inline void sort_down(std::vector<Prefix>& prefixes) {
    std::sort(prefixes.begin(), prefixes.end(), [](const Prefix& a, const Prefix& b) { return a.value > b.value; });
}

// The highest index among the legal completions, through `complete`, which
// calls its argument with each completed position.
template <typename Complete>
bool highest_completion(int id, Complete complete, u64& best) {
    bool found = false;
    auto visit = [&](const TbPosition& q) {
        if (!tbp_legal(q)) return;
        u64 index = tbp_index(id, q);
        if (!found || index > best) best = index;
        found = true;
    };
    complete(visit);
    return found;
}

// Highest index + 1 over the normal positions; 0 when none can arise.
inline u64 search_normal(int id, const TbLayout& L) {
    const TbGroup& g = L.group;
    const u32 flip = L.flipped ? 56 : 0;
    const std::vector<MenSet> plain = men_of(L.digit.data(), L.digit_count, false);
    const std::vector<KingPair> pairs = king_pairs(L.pawns);
    for (std::size_t n = pairs.size(); n-- > 0;) {
        TbPosition p = tbp_empty(id, L.side);
        const u32 gks = pairs[n].first, gko = pairs[n].second;
        p.lists[L.side][15] = gks ^ flip;
        p.lists[L.side ^ 1][15] = gko ^ flip;
        std::vector<std::array<u32, 3>> placements;
        place_group(g, gks, gko, flip, p, 0, 0, placements);
        // The group's value, read off the index of any completion.
        std::vector<Prefix> prefixes;
        for (const auto& squares : placements) {
            set_men(p, g, squares);
            const u64 occ = u64{1} << p.lists[0][15] | u64{1} << p.lists[1][15] | men_bits(p, g);
            if (__builtin_popcountll(occ) != 2 + g.size || !place_men_once(p, plain, occ)) continue;
            prefixes.push_back({tbp_index(id, p) / L.plain_range, squares});
        }
        sort_down(prefixes);
        for (const Prefix& prefix : prefixes) {
            set_men(p, g, prefix.squares);
            const u64 occ = u64{1} << p.lists[0][15] | u64{1} << p.lists[1][15] | men_bits(p, g);
            u64 best = 0;
            if (highest_completion(id, [&](auto& visit) { place_men(p, plain, 0, occ, visit); }, best))
                return best + 1;
        }
    }
    return 0;
}

// The squares of one en-passant capture: the passed-over square, the moved
// pawn, its start square and the capturer.
struct EpGeometry {
    u32 e, moved, start, capturer;
};

inline std::vector<EpGeometry> ep_geometries(int side) {
    std::vector<EpGeometry> out;
    for (u32 f = 0; f < 8; ++f) {
        u32 e = (side == 0 ? 40 : 16) + f;
        u32 moved = side == 0 ? e - 8 : e + 8, start = side == 0 ? e + 8 : e - 8;
        if (f > 0) out.push_back({e, moved, start, moved - 1});
        if (f < 7) out.push_back({e, moved, start, moved + 1});
    }
    return out;
}

// Highest index + 1 over the en-passant positions; 0 when none can arise.
inline u64 search_ep(int id, const TbLayout& L) {
    const int S = L.side, O = S ^ 1;
    const TbGroup& block = L.ep_block;
    const u64 normal = group_total(L.group, true) * L.plain_range;
    const u64 block_size = L.ep_range * 14;
    const std::vector<MenSet> rest = men_of(L.ep_digit.data(), L.ep_digit_count, true);
    const std::vector<KingPair> pairs = king_pairs(true);
    const std::vector<EpGeometry> geometries = ep_geometries(S);
    // Puts the capture on the board: the capturer and the moved pawn in slot 0
    // of their pawns. The squares then taken, 0 when one was not free.
    auto set_capture = [&](TbPosition& p, const EpGeometry& x) -> u64 {
        const u64 occ = u64{1} << p.lists[0][15] | u64{1} << p.lists[1][15] | men_bits(p, block);
        const u64 need = u64{1} << x.e | u64{1} << x.moved | u64{1} << x.start | u64{1} << x.capturer;
        if (occ & need) return 0;
        tbp_square(p, S, TB_TYPE_PAWN, 0) = x.capturer;
        tbp_square(p, O, TB_TYPE_PAWN, 0) = x.moved;
        p.ep = x.e;
        return occ | need;
    };
    for (std::size_t n = pairs.size(); n-- > 0;) {
        TbPosition p = tbp_empty(id, S);
        const u32 ks = pairs[n].first, ko = pairs[n].second;
        p.lists[S][15] = ks;
        p.lists[O][15] = ko;
        std::vector<std::array<u32, 3>> placements;
        place_group(block, ks, ko, 0, p, 0, 0, placements);
        std::vector<Prefix> prefixes;
        for (const auto& squares : placements) {
            set_men(p, block, squares);
            if (__builtin_popcountll(u64{1} << ks | u64{1} << ko | men_bits(p, block)) != 2 + block.size) continue;
            for (const EpGeometry& x : geometries) {
                TbPosition q = p;
                u64 occ = set_capture(q, x);
                if (occ && place_men_once(q, rest, occ)) {
                    prefixes.push_back({(tbp_index(id, q) - normal) / block_size, squares});
                    break;
                }
            }
        }
        sort_down(prefixes);
        for (const Prefix& prefix : prefixes) {
            set_men(p, block, prefix.squares);
            u64 best = 0;
            auto complete = [&](auto& visit) {
                for (const EpGeometry& x : geometries) {
                    TbPosition q = p;
                    if (u64 occ = set_capture(q, x)) place_men(q, rest, 0, occ, visit);
                }
            };
            if (highest_completion(id, complete, best)) return best + 1;
        }
    }
    return 0;
}

// Indexes a side's calculator can give: the normal positions, then the
// en-passant block.
inline u64 index_space(int id, int side) {
    const TbLayout L = tb_layout(id, side);
    if (L.delegate) return index_space(id, 0);
    u64 space = group_total(L.group, L.pawns) * L.plain_range;
    if (L.ep) space += group_total(L.ep_block, true) * L.ep_range * 14;
    return space;
}

// Entries of a table side's file.
inline u64 entry_count(int id, int side) {
    const TbLayout L = tb_layout(id, side);
    if (L.delegate) return entry_count(id, 0);
    if (L.ep)
        if (u64 n = search_ep(id, L)) return n;
    return search_normal(id, L);
}

// The same by trying every position: all king squares (or, with
// frame_kings, only those the numbering's frame keeps) and all men.
inline u64 brute_force_count(int id, int side, bool frame_kings) {
    TbPosition p = tbp_empty(id, side);
    const TbMaterial m = tb_material(TB_TABLE_NAMES[id]);
    const bool ep_table = m.count[0][TB_TYPE_PAWN] > 0 && m.count[1][TB_TYPE_PAWN] > 0;
    std::vector<MenSet> all;
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < TB_TYPES; ++t)
            if (m.count[c][t]) all.push_back({static_cast<u8>(c), static_cast<u8>(t), m.count[c][t], 0});
    u64 best = 0;
    bool found = false;
    auto visit = [&](TbPosition& q) {
        q.ep = TB_NO_EP;
        if (!tbp_legal(q)) return;
        auto consider = [&] {
            u64 index = tbp_index(id, q);
            if (!found || index > best) best = index;
            found = true;
        };
        consider();
        if (ep_table) {
            // Only where a pawn of the side not to move may just have
            // passed over the square.
            const int o = side ^ 1;
            for (int j = 0; j < q.count[o][TB_TYPE_PAWN]; ++j) {
                const u32 s = tbp_square(q, o, TB_TYPE_PAWN, j);
                if (tb_rank(s) != (side == 0 ? 4 : 3)) continue;
                q.ep = side == 0 ? s + 8 : s - 8;
                if (tbp_legal(q)) consider();
            }
            q.ep = TB_NO_EP;
        }
    };
    for (u32 a = 0; a < 64; ++a)
        for (u32 b = 0; b < 64; ++b) {
            if (frame_kings) {
                bool kept = m.pawns ? TB_PAWN_KING_PAIRS[a][b] != TB_KING_PAIR_NONE
                                    : TB_PAWNLESS_KING_PAIRS[a][b] != TB_KING_PAIR_NONE;
                if (!kept) continue;
            }
            p.lists[side][15] = a;
            p.lists[side ^ 1][15] = b;
            if (a == b) continue;
            place_men(p, all, 0, u64{1} << a | u64{1} << b, visit);
        }
    return found ? best + 1 : 0;
}

}  // namespace tb_entries
