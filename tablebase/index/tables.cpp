// The enumeration tables and per-king-pair base offsets, built once per
// process, and the routines that number three pawns (or a queen and two
// pawns) of the side to move, with and without an en-passant capture.
#include "tablebase/index/tables.h"

#include <cstdlib>
#include <utility>

#include "platform/fatal.h"
#include "tablebase/index/index.h"

// Per kind, row k numbers the squares a man of that kind may take when the other king stands on k,
// from 0 upward in square order, with TB_ENUM_NONE for k itself and for barred squares;
// TbEnumCount holds each row's count of allowed squares.
u8 (*TbEnumTable[TB_KINDS])[64];
u8 TbEnumCount[TB_KINDS][64];
// Offsets by king pair number and placement totals for one, two or three enumerated kinds; pawn
// variants hold TB_PAWN_PAIRS entries, pawnless ones TB_PAWNLESS_PAIRS, and only the combinations
// build_offsets visits are filled.
u32* TbPairOffsets1[TB_KINDS];
u32* TbPawnlessPairOffsets1[TB_KINDS];
u32* TbPairOffsets2[TB_KINDS][TB_KINDS];
u32* TbPawnlessPairOffsets2[TB_KINDS][TB_KINDS];
u32* TbPairOffsets3[TB_KINDS][TB_KINDS][TB_KINDS];
u32* TbPawnlessPairOffsets3[TB_KINDS][TB_KINDS][TB_KINDS];
u32 TbPositionCount1[TB_KINDS];
u32 TbPawnlessPositionCount1[TB_KINDS];
u32 TbPositionCount2[TB_KINDS][TB_KINDS];
u32 TbPawnlessPositionCount2[TB_KINDS][TB_KINDS];
u32 TbPositionCount3[TB_KINDS][TB_KINDS][TB_KINDS];
u32 TbPawnlessPositionCount3[TB_KINDS][TB_KINDS][TB_KINDS];

namespace {

// Set only after tb_index_build returns, so later tb_index_init calls skip the rebuild.
bool IndexTablesBuilt = false;

// A failed allocation ends the process through util_fatal_exit_nomem with the byte count, so
// callers never get null.
void* allocate_or_exit(TbAllocate allocate, std::size_t bytes) {
    void* p = allocate(bytes);
    if (!p)
        util_fatal_exit_nomem("info string *** Cannot allocate %d bytes of memory\n",
                              static_cast<int>(bytes));
    return p;
}

// A man of this kind on s would give the row king k a check that no other
// man can block (or stand outside the kind's range).
bool barred(int kind, int k, int s) {
    // Bishops, rooks and the remaining kinds bar only adjacent checking squares, since a check
    // from further away could be blocked.
    int df = tb_file(s) - tb_file(k), dr = tb_rank(s) - tb_rank(k);
    int adf = df < 0 ? -df : df, adr = dr < 0 ? -dr : dr;
    bool neighbour = adf <= 1 && adr <= 1;
    switch (kind) {
    // Pawns never stand on the first or last eight squares; own pawns are also barred where s+7 or
    // s+9 equals k, the file tests keeping those diagonals from crossing the board edge.
    case TB_KIND_PAWN_OTHER: return s < 8 || s > 55;
    case TB_KIND_PAWN:
        return s < 8 || s > 55 || (s + 7 == k && tb_file(s) > 0) || (s + 9 == k && tb_file(s) < 7);
    case TB_KIND_KNIGHT: return (adf == 1 && adr == 2) || (adf == 2 && adr == 1);
    case TB_KIND_BISHOP: return neighbour && adf == 1 && adr == 1;
    case TB_KIND_ROOK: return neighbour && adf + adr == 1;
    default: return neighbour;
    }
}

// Each kind gets one 4096-byte block, and n restarts at 0 for every row.
void build_enumeration(TbAllocate allocate) {
    for (int kind = 0; kind < TB_KINDS; ++kind) {
        auto* rows = static_cast<u8(*)[64]>(allocate_or_exit(allocate, 64 * 64));
        for (int k = 0; k < 64; ++k) {
            u8 n = 0;
            for (int s = 0; s < 64; ++s)
                rows[k][s] = (s == k || barred(kind, k, s)) ? TB_ENUM_NONE : n++;
            TbEnumCount[kind][k] = n;
        }
        TbEnumTable[kind] = rows;
    }
}

const i16* pawnless_pairs() { return &TB_PAWNLESS_KING_PAIRS[0][0]; }
const i16* pawn_pairs() { return &TB_PAWN_KING_PAIRS[0][0]; }

u32* offset_table(TbAllocate allocate, int pairs) {
    return static_cast<u32*>(allocate_or_exit(allocate, sizeof(u32) * pairs));
}

const u8* count_of(int kind) { return TbEnumCount[kind]; }
const u8* enum_of(int kind) { return &TbEnumTable[kind][0][0]; }

// Visits only combinations with k1 >= k2 >= k3, so lookups must name kinds in that order; pawnless
// tables are built only when the smallest kind is at least N.
void build_offsets(TbAllocate allocate) {
    constexpr int P = TB_KIND_PAWN, N = TB_KIND_KNIGHT;
    for (int k1 = 0; k1 < TB_KINDS; ++k1) {
        TbPairOffsets1[k1] = offset_table(allocate, TB_PAWN_PAIRS);
        tb_build_pair_offsets(TbPairOffsets1[k1], pawn_pairs(), count_of(k1), enum_of(k1), nullptr,
                              nullptr, nullptr, nullptr, &TbPositionCount1[k1]);
        if (k1 >= N) {
            TbPawnlessPairOffsets1[k1] = offset_table(allocate, TB_PAWNLESS_PAIRS);
            tb_build_pair_offsets(TbPawnlessPairOffsets1[k1], pawnless_pairs(), count_of(k1),
                                  enum_of(k1), nullptr, nullptr, nullptr, nullptr,
                                  &TbPawnlessPositionCount1[k1]);
        }
        // Only the other side's pawns (p) are enumerated together with p.
        for (int k2 = k1 == 0 ? 0 : P; k2 <= k1; ++k2) {
            TbPairOffsets2[k1][k2] = offset_table(allocate, TB_PAWN_PAIRS);
            tb_build_pair_offsets(TbPairOffsets2[k1][k2], pawn_pairs(), count_of(k1), enum_of(k1),
                                  count_of(k2), enum_of(k2), nullptr, nullptr,
                                  &TbPositionCount2[k1][k2]);
            if (k2 >= N) {
                TbPawnlessPairOffsets2[k1][k2] = offset_table(allocate, TB_PAWNLESS_PAIRS);
                tb_build_pair_offsets(TbPawnlessPairOffsets2[k1][k2], pawnless_pairs(),
                                      count_of(k1), enum_of(k1), count_of(k2), enum_of(k2),
                                      nullptr, nullptr, &TbPawnlessPositionCount2[k1][k2]);
            }
            for (int k3 = k1 == 0 ? 0 : P; k3 <= k2; ++k3) {
                if (k3 >= N) {
                    TbPawnlessPairOffsets3[k1][k2][k3] = offset_table(allocate, TB_PAWNLESS_PAIRS);
                    tb_build_pair_offsets(TbPawnlessPairOffsets3[k1][k2][k3], pawnless_pairs(),
                                          count_of(k1), enum_of(k1), count_of(k2), enum_of(k2),
                                          count_of(k3), enum_of(k3),
                                          &TbPawnlessPositionCount3[k1][k2][k3]);
                }
                TbPairOffsets3[k1][k2][k3] = offset_table(allocate, TB_PAWN_PAIRS);
                tb_build_pair_offsets(TbPairOffsets3[k1][k2][k3], pawn_pairs(), count_of(k1),
                                      enum_of(k1), count_of(k2), enum_of(k2), count_of(k3),
                                      enum_of(k3), &TbPositionCount3[k1][k2][k3]);
            }
        }
    }
}

// The side to move's own king takes one of the allowed squares of the row
// when it stands on one.
u32 own_king_shift(int kind, u32 ks, u32 ko) { return TbEnumTable[kind][ko][ks] != TB_ENUM_NONE; }

// Number of s in row ko with the own king ks taken out: one less when ks is an allowed square
// below s, so ks numbered 5 and s numbered 9 give 8; s must be allowed and differ from ks.
u32 enum_value(int kind, u32 ks, u32 ko, u32 s) {
    return TbEnumTable[kind][ko][s] - (ks < s ? own_king_shift(kind, ks, ko) : 0);
}

void sort3(u32& a, u32& b, u32& c) {
    if (a > b) std::swap(a, b);
    if (b > c) std::swap(b, c);
    if (a > b) std::swap(a, b);
}

}  // namespace

void tb_build_pair_offsets(u32* offsets, const i16* king_pairs, const u8* countA,
                           const u8* enumA, const u8* countB, const u8* enumB,
                           const u8* countC, const u8* enumC, u32* total) {
    // Each pair's offset is the sum of placements of all pairs met earlier in the
    // first-then-second walk, and total ends as the sum over every pair.
    u32 running = 0;
    for (int first = 0; first < 64; ++first) {
        for (int second = 0; second < 64; ++second) {
            i16 pair = king_pairs[first * 64 + second];
            // Square pairs without a pair number are not king placements and add nothing.
            if (pair == TB_KING_PAIR_NONE) continue;
            offsets[pair] = running;
            // Free squares of each kind's row once the first king stands.
            auto free_squares = [&](const u8* count, const u8* enumeration) -> u32 {
                // The row is the second king's, losing one square when the first king stands on an
                // allowed square of it.
                return count[second] - (enumeration[second * 64 + first] != TB_ENUM_NONE);
            };
            u32 a = free_squares(countA, enumA);
            u32 placements;
            if (!countB) {
                placements = a;
            } else if (!countC) {
                // Equal count pointers mean the same kind, so like men are an unordered choice;
                // unlike kinds multiply, 50 and 40 free squares giving 2000.
                placements = countA == countB ? static_cast<u32>(tb_choose2(a))
                                              : a * free_squares(countB, enumB);
            } else {
                u32 b = free_squares(countB, enumB), c = free_squares(countC, enumC);
                if (countA == countB && countB == countC) placements = static_cast<u32>(tb_choose3(a));
                else if (countA == countB) placements = static_cast<u32>(tb_choose2(a)) * c;
                else if (countB == countC) placements = a * static_cast<u32>(tb_choose2(b));
                else placements = a * b * c;
            }
            running += placements;
        }
    }
    *total = running;
}

void tb_index_build(TbAllocate allocate) {
    // Enumeration must come first: the offset pass reads TbEnumCount and TbEnumTable.
    build_enumeration(allocate);
    build_offsets(allocate);
}

void tb_index_init() {
    if (IndexTablesBuilt) return;
    tb_index_build(std::malloc);
    IndexTablesBuilt = true;
}

// Sorting makes a < b < c, so a + choose2(b) + choose3(c) numbers each set of three pawn squares
// once; the king pair's offset in the all-pawn table is added.
u32 tb_index_three_like(u32 ks, u32 p1, u32 p2, u32 p3, u32 ko) {
    sort3(p1, p2, p3);
    u32 a = enum_value(TB_KIND_PAWN, ks, ko, p1), b = enum_value(TB_KIND_PAWN, ks, ko, p2),
        c = enum_value(TB_KIND_PAWN, ks, ko, p3);
    return a + static_cast<u32>(tb_choose2(b)) + static_cast<u32>(tb_choose3(c)) +
           TbPairOffsets3[TB_KIND_PAWN][TB_KIND_PAWN][TB_KIND_PAWN][TB_PAWN_KING_PAIRS[ks][ko]];
}

// The pawn pair's rank a + choose2(b) is the major digit, scaled by the queen row's count less
// one; the queen's number, lowered by one past ks, is the minor digit.
u32 tb_index_two_like_plus_one(u32 ks, u32 q, u32 p1, u32 p2, u32 ko) {
    if (p1 > p2) std::swap(p1, p2);
    u32 a = enum_value(TB_KIND_PAWN, ks, ko, p1), b = enum_value(TB_KIND_PAWN, ks, ko, p2);
    u32 eq = TbEnumTable[TB_KIND_QUEEN][ko][q] - (q > ks);
    return (TbEnumCount[TB_KIND_QUEEN][ko] - 1u) * (a + static_cast<u32>(tb_choose2(b))) + eq +
           TbPairOffsets3[TB_KIND_QUEEN][TB_KIND_PAWN][TB_KIND_PAWN][TB_PAWN_KING_PAIRS[ks][ko]];
}

// Result is 14 times a rank of the two other pawns plus a capture code from 0 to 13: file - 1 when
// ep is the capturer's square + 7, file + 7 when it is + 9, so a capturer on file 3 gives 2 or 10.
u32 tb_index_three_pawns_ep(u32 p1, u32 p2, u32 p3, u32, u32 ep) {
    sort3(p1, p2, p3);
    u32 lo = p1, mid = p2, hi = p3;
    // The passed-over square and the start square of the pawn that moved two
    // squares are empty.
    auto squeeze = [ep](u32 s) { return s - (s > ep) - (s > ep + 8); };
    // The capturer is tried as lo, mid, then hi; the remaining pair is ranked with its higher pawn
    // as choose2 and its lower one added.
    if (ep == lo + 7 && tb_file(lo) != 0)
        return 14 * static_cast<u32>(tb_choose2(squeeze(hi) - 10) + squeeze(mid) - 10) + tb_file(lo) - 1;
    if (ep == lo + 9 && tb_file(lo) != 7)
        return 14 * static_cast<u32>(tb_choose2(squeeze(hi) - 10) + squeeze(mid) - 10) + tb_file(lo) + 7;
    if (ep == mid + 7 && tb_file(mid) != 0)
        return 14 * static_cast<u32>(tb_choose2(squeeze(hi) - 10) + lo - 8) + tb_file(mid) - 1;
    if (ep == mid + 9 && tb_file(mid) != 7)
        return 14 * static_cast<u32>(tb_choose2(squeeze(hi) - 10) + lo - 8) + tb_file(mid) + 7;
    if (ep == hi + 7 && tb_file(hi) != 0)
        return 14 * static_cast<u32>(tb_choose2(mid - 8) + lo - 8) + tb_file(hi) - 1;
    // Taken when no earlier case matched.
    return 14 * static_cast<u32>(tb_choose2(mid - 8) + lo - 8) + tb_file(hi) + 7;
}
