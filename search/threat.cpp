// Static threat detectors: mate in one next to the king, promotion threats.
#include "search/threat.h"

#include "board/attack.h"
#include "eval/eval.h"
#include "board/game.h"

namespace {

// Maps ranks 0..7 to 0,1,2,3,3,2,1,0, the distance to the nearer edge rank; used as a right shift,
// so the value halves with each rank away from the edge.
int edge_distance(int rank) { return rank < 4 ? rank : 7 - rank; }

// Indexes past the end of ATTACK_CLASS take its last entry.
u32 clamped_class(u32 index) {
    return ATTACK_CLASS[index < ATTACK_CLASS_SIZE ? index : ATTACK_CLASS_SIZE - 1];
}

}  // namespace

// Needs both sides' attack maps to be current; it rewrites sole_guard_set and sole_guard_squares,
// and may set flags in the top undo record.
int search_mate_threat(Position& pos, int side) {
    const int opp = side ^ 1;
    const int king = pos.king_square(side);
    const AttackEntry* enemy = pos.attack_maps[opp];
    const AttackEntry* own = pos.attack_maps[side];

    // Step 1: forget the previous sole guards.
    for (PieceSet s = pos.sole_guard_set; s; s &= s - 1) pos.sole_guard_squares[set_lowest(s)] = 0;
    // Only the slots listed in the old set are zeroed, so the squares array never needs a full
    // clear.
    pos.sole_guard_set = 0;

    // Step 2: which neighbours are blocked, free, or held by a single attacker.
    u32 blocked = 0, free = 0, seen = 0;
    for (const RaySquare* r = ray_list(KING, king); r->square != NO_SQUARE; ++r) {
        int s = r->square;
        // Each neighbour is identified by one bit for its direction from the king, so blocked,
        // free and the sole-guard masks share one bit layout.
        u32 bit = DIRECTION_BIT[SQUARE_DIRECTION[king][s]];
        if (pos.piece_colour[s] == side) {
            blocked |= bit;
        } else {
            // A neighbour holding an enemy piece whose type is not open also counts as blocked,
            // though it can still be free if no enemy piece attacks it.
            if (OPEN_LINE_TYPE[pos.piece_type[s]] == 0) blocked |= bit;
            if (enemy[s].weights == 0) {
                free |= bit;
            } else if (enemy[s].count == 1) {
                // The single enemy attacker's slot collects the squares only it holds; if that
                // piece moves to give check, these become escapes (the XOR in step 3).
                int slot = set_lowest(enemy[s].direct);
                pos.sole_guard_set |= 1u << slot;
                pos.sole_guard_squares[slot] |= static_cast<u8>(bit);
            }
        }
        // Every enemy attacker of any neighbour, direct or x-ray, is gathered here; step 4 counts
        // the low eight bits.
        seen |= enemy[s].direct | enemy[s].xray;
    }

    // Step 3: a check from a neighbour that the enemy outnumbers there.
    u32 cover = 0;
    for (const RaySquare* r = ray_list(KING, king); r->square != NO_SQUARE; ++r) {
        int s = r->square;
        // A square holding an enemy piece cannot be a square for an enemy check.
        if (pos.piece_colour[s] == opp) continue;
        int d = SQUARE_DIRECTION[king][s];
        u32 guards = own[s].count;
        // The check square must be attacked more often by the enemy than it is guarded by side.
        if (enemy[s].count <= guards) continue;
        u32 mask = DIRECTION_ATTACKER_MASK[d];
        u32 line = enemy[s].weights & mask;
        // No attacker from the directions able to check from d means no check is possible from
        // this square.
        if (line == 0) continue;
        u32 h = line + (enemy[s].xray_weight & mask);
        // Guards compared with every attacker on the line, x-rays included: enough guards rule the
        // square out.
        if (guards > static_cast<u32>(attacker_count(h))) continue;
        PieceSet candidates = enemy[s].direct & pos.direction_attackers(d)[opp];
        while (candidates) {
            int c = set_highest(candidates);
            candidates ^= 1u << c;
            u32 escapes = pos.sole_guard_squares[c] ^ free;
            u32 covered;
            if (guards <= 1 && pos.piece_type[pos.piece_square[opp][c]] == QUEEN)
                covered = CHECK_COVER_QUEEN[blocked & 15][d];
            else if (guards > static_cast<u32>(attacker_count(h & mask & 0x3e)))
                covered = CHECK_COVER_OUTGUARDED[d];
            else
                covered = CHECK_COVER_HELD[d];
            // Mate in one when no escape is left outside what this check covers; the search stops
            // at the first such candidate.
            if ((escapes & ~covered) == 0) {
                pos.undo_top()->flags |= mate_threat_bit(side);
                return 1;
            }
            // Covers of checks that do not mate are kept for the strong-attack test in step 4.
            cover |= covered;
        }
    }

    // Step 4: every free square covered by pieces (not pawns) of two or more.
    if ((free & ~cover) == 0 && cover != 0 && BIT_COUNT[seen & 0xff] >= 2)
        pos.undo_top()->flags |= strong_attack_bit(side);
    return 0;
}

// The returned value is that of the first qualifying pawn in slot order (highest first), not the
// largest one.
i32 search_promotion_threat(const Position& pos, int side, i32 depth, i32 threshold) {
    const int opp = side ^ 1;
    const AttackEntry* enemy = pos.attack_maps[opp];
    const AttackEntry* own = pos.attack_maps[side];

    // Step 1: pawns on the seventh rank, and in a late endgame one just pushed
    // to the sixth.
    PieceSet pawns = pos.pawns_by_rank[opp][PROMOTION_RANK[opp]];
    int last = pos.last_to_square;
    // The sixth-rank pawns are added only at positive depth in phase 1, and only when the last
    // move pushed one of the opponent's pawns there.
    if (depth > 0 && pos.phase == 1 && pos.piece_type[last] == PAWN &&
        pos.piece_colour[last] == opp && square_rank(last) == RANK_SIXTH[opp])
        pawns |= pos.pawns_by_rank[opp][RANK_SIXTH[opp]];
    // Restricts the set to pieces still on the board.
    pawns &= pos.pieces[opp];

    // Step 2: the first pawn worth more than the threshold.
    while (pawns) {
        int slot = set_highest(pawns);
        pawns ^= 1u << slot;
        int from = pos.piece_square[opp][slot];
        // q is the square the pawn steps onto: the promotion square for a seventh-rank pawn, the
        // seventh rank for a sixth-rank one.
        int q = from + PAWN_STEP[opp];
        // q on the last rank gives shift 0 and a base value of 1120; q on the seventh gives shift
        // 1 and 560.
        int shift = edge_distance(square_rank(q));
        i32 value;
        if (pos.piece_type[q] == NO_PIECE) {
            u32 a_opp = enemy[q].weights + enemy[q].xray_weight;
            u32 a_side = own[q].weights + own[q].xray_weight;
            // Rooks and queens behind the pawn also bear on its square ahead.
            if (own[from].weights & 0x3e) {
                int ahead = SQUARE_DIRECTION[q][from];
                for (int s = 0; s < 2; ++s) {
                    const AttackEntry& e = pos.attack_maps[s][from];
                    // Orthogonal sliders of either side that reach from; the direction test keeps
                    // only those lying beyond from on the line from q, that is, behind the pawn.
                    PieceSet behind = (e.direct | e.xray) & pos.orthogonal_sliders[s] & pos.pieces[s];
                    while (behind) {
                        int b = set_highest(behind);
                        behind ^= 1u << b;
                        int sq = pos.piece_square[s][b];
                        if (SQUARE_DIRECTION[from][sq] != ahead) continue;
                        u32 w = ATTACK_WEIGHTS[pos.piece_type[sq]];
                        if (s == side) a_side += w;
                        else a_opp += w;
                    }
                }
            }
            // Index: side's attack class in the upper bits, shifted 7, and the opponent's class in
            // the low seven.
            i32 x = EXCHANGE_TABLE[clamped_class(a_side) << 7 | clamped_class(a_opp)];
            value = 1120 >> shift;
            // Losing the exchange on q cuts the value: with shift 0 and x = 100, 800 < 1120, so
            // the value becomes 672.
            if (8 * x < value) value = 8 * x - 128;
        } else {
            // A blocked pawn is valued by the piece standing in front of it.
            value = (pos.hanging_value[q] - 128) >> shift;
        }
        if (value > threshold) return value;
    }
    return 0;
}
