// King safety of both sides, pins and skewers against one piece, and the
// hanging-loss test of the quiescence search. Everything is read from the
// incremental attack maps; nothing here searches.
#include <algorithm>
#include <bit>

#include "eval/terms.h"

namespace {

// Weight a piece standing on a square of the king zone adds to the pressure.
constexpr std::array<u8, 7> KING_ATTACK_WEIGHT = {0, 0, 2, 2, 3, 6, 2};

// Builds the shield cost by the distance from the nearer back rank: 6 on the back ranks, a
// per-file value on the next two ranks and 14 on the four middle ranks. Square 9 (rank index 1,
// file index 1) takes 12, square 17 takes 14 and square 27 (rank index 3) takes 14.
constexpr std::array<u8, 64> make_shield_square_value() {
    constexpr u8 rank_1[8] = {4, 12, 8, 6, 6, 8, 12, 4};
    constexpr u8 rank_2[8] = {10, 14, 10, 10, 10, 10, 14, 10};
    std::array<u8, 64> t{};
    for (int s = 0; s < 64; ++s) {
        int r = square_rank(s), f = square_file(s);
        // edge is 0 for ranks 0 and 7 and 3 for ranks 3 and 4, so both sides read the same table
        // mirrored by rank.
        int edge = r < 4 ? r : 7 - r;
        t[s] = edge == 0 ? 6 : edge == 1 ? rank_1[f] : edge == 2 ? rank_2[f] : 14;
    }
    return t;
}
// Cost of a king-zone square the enemy controls.
constexpr auto SHIELD_SQUARE_VALUE = make_shield_square_value();
static_assert(SHIELD_SQUARE_VALUE[0] == 6 && SHIELD_SQUARE_VALUE[9] == 12 &&
              SHIELD_SQUARE_VALUE[54] == 12 && SHIELD_SQUARE_VALUE[17] == 14 &&
              SHIELD_SQUARE_VALUE[27] == 14);

// The king zone of each shelter square: the square and its eight neighbours
// in the king's ray order (a shelter square is never on the edge).
constexpr std::array<std::array<u8, 9>, 64> make_king_zones() {
    // Slot 0 is the square itself, then up to eight king neighbours; n < 9 keeps the row in
    // bounds. Slots an edge square cannot fill stay 0, and shelter_square keeps every lookup off
    // the edge.
    std::array<std::array<u8, 9>, 64> t{};
    for (int z = 0; z < 64; ++z) {
        t[z][0] = static_cast<u8>(z);
        int n = 1;
        for (const RaySquare* r = ray_list(KING, z); r->square != NO_SQUARE && n < 9; ++r)
            t[z][n++] = r->square;
    }
    return t;
}
constexpr auto KING_ZONES = make_king_zones();

// The king's square with its file kept to b-g and its rank to 2-7.
int shelter_square(int king) {
    // Clamping both coordinates to 1-6 moves an edge king inward so its nine-square zone fits on
    // the board: a king on file 7, rank 0 uses file 6, rank 1, while a king in the middle keeps
    // its own square.
    return make_square(std::clamp(square_file(king), 1, 6), std::clamp(square_rank(king), 1, 6));
}

int popcount(u32 x) { return std::popcount(x); }

// UndoRecord flag values by side: a mate threat against that side's king
// (side + 1), a strong attack (4 x (side + 1)), a discovered line (16 x).
constexpr u16 FLAG_THREAT_MOVE = 0x40;
// White (side 0) gets 1, 4 and 16 and Black 2, 8 and 32, so all six bits lie below
// FLAG_THREAT_MOVE.
u16 mate_flag(int side) { return static_cast<u16>(side + 1); }
u16 strong_attack_flag(int side) { return static_cast<u16>(4 * (side + 1)); }
u16 discovered_flag(int side) { return static_cast<u16>(16 * (side + 1)); }

// Cap on a pin or skewer gain, and the value pushed into the first threat slot when a mate threat
// is flagged.
constexpr i32 MATE_THREAT_VALUE = 1248;

// Working state of one side's king-safety pass.
struct KingPass {
    // The pass writes its flags through top, the UndoRecord at the top of the undo stack, and
    // updates the position's sole-guard and attacker sets.
    Position& pos;
    int side, enemy, king;
    UndoRecord& top;
    // These three sets use DIRECTION_BIT of the direction from the king to a neighbour, so they
    // compare bit by bit with the CHECK_COVER tables.
    u32 blocked = 0;  // neighbour bits holding a piece that stops a line
    u32 escape = 0;   // neighbour bits the enemy does not attack
    u32 cover = 0;    // neighbour bits denied by the checks found
    i32 score = 0;
    // Grows through steps 2c-2f and feeds the attack penalty in step 2g.
    i32 pressure = 0;  // A
    // The mate test for a piece of the enemy that would check from square q:
    // no escape left once the piece leaves the squares it alone guards.
    void mate_test(int slot, int q) {
        // Resolves the slot to its square, so that the piece's type and its direction and distance
        // from the king choose the cover table: queen or rook next to the king, queen two away, or
        // the general table otherwise.
        int from = piece_square_of(pos, enemy, slot);
        int type = pos.piece_type[from];
        int dir = SQUARE_DIRECTION[king][q];
        int dist = KING_DISTANCE[king][q];
        u32 cov = dist == 1 && type == QUEEN  ? CHECK_COVER_QUEEN[blocked & 15][dir]
                  : dist == 1 && type == ROOK ? CHECK_COVER_HELD[dir]
                  : dist == 2 && type == QUEEN ? QUEEN_CHECK_COVER_2[dir]
                                               : CHECK_COVER_OUTGUARDED[dir];
        cover |= cov;
        // escape (squares no enemy man attacks) and the squares this slot alone guards never share
        // a bit, so the XOR unites them into the squares open once the piece has gone to q.
        u32 left = escape ^ pos.sole_guard_squares[slot];
        // A single such square outside the checking piece's cover lets the king out, so no mate is
        // flagged.
        if (left & ~cov) return;
        top.flags |= mate_flag(side);
        // The threat move is stored only when the threatened side is not to move and no threat
        // move is set in this record yet, so the first one found stays. It packs from * 64 + q, so
        // from 10 to 19 gives 659.
        if (static_cast<int>(pos.side_to_move) != side && !(top.flags & FLAG_THREAT_MOVE)) {
            top.threat_move = static_cast<u16>(from * 64 + q);
            top.flags |= FLAG_THREAT_MOVE;
        }
    }
};

// Returns the enemy's count of that type from its signature; any type other than knight, bishop or
// rook reads the queens.
int enemy_has(u32 signature, int type) {
    switch (type) {
        case KNIGHT: return static_cast<int>(signature_knights(signature));
        case BISHOP: return static_cast<int>(signature_bishops(signature));
        case ROOK: return static_cast<int>(signature_rooks(signature));
        default: return static_cast<int>(signature_queens(signature));
    }
}

// Open and half-open files at and beside the king; 0 without enemy rooks and queens.
i32 open_file_term(const Position& pos, int side, int king) {
    int enemy = side ^ 1;
    u32 sig = pos.material_signature[enemy];
    if (!enemy_has(sig, ROOK) && !enemy_has(sig, QUEEN)) return 0;
    // ee(f) is 1 when the enemy has no pawn on file f, and eo(f) is 1 when the side has none.
    // Example: a king on file 6, with no pawns of either side on files 6 and 7 and an enemy pawn
    // on file 5, gives -21 - 15 - 18 - 13 = -67. The outer-file term is added only for kings on
    // files 2 and 5.
    auto ee = [&](int f) { return pos.pawn_file(enemy, f) == 0 ? 1 : 0; };
    auto eo = [&](int f) { return pos.pawn_file(side, f) == 0 ? 1 : 0; };
    int kf = square_file(king);
    i32 f = -21 * ee(kf) - 15 * eo(kf);
    if (kf == 0) {
        f += -18 * ee(1) - 13 * eo(1) - 11 * ee(2);
    } else if (kf == 7) {
        f += -18 * ee(6) - 13 * eo(6) - 11 * ee(5);
    } else if (kf <= 3) {
        f += -18 * ee(kf - 1) - 13 * eo(kf - 1) - 11 * ee(kf + 1);
        if (kf == 2) f += -15 * ee(0) - 11 * eo(0);
    } else {
        f += -18 * ee(kf + 1) - 13 * eo(kf + 1) - 11 * ee(kf - 1);
        if (kf == 5) f += -15 * ee(7) - 11 * eo(7);
    }
    return f;
}

// Bishop of a side on squares of the given colour (slot 4 light, 5 dark).
bool has_bishop_on_colour(const Position& pos, int side, int colour) {
    return (pos.pieces[side] & (1u << (4 + colour))) != 0;
}

i32 king_safety_side(Position& pos, int s) {
    const int e = s ^ 1;
    const int k = pos.king_square(s);
    const AttackEntry* own = pos.attack_maps[s];
    const AttackEntry* enemy = pos.attack_maps[e];

    // Step 1: in the endgame the king only looks for its best safe square.
    if (pos.phase < 2) {
        // Averages the king's table value with the best of it and its unattacked neighbours'
        // values: kt 10 and a free neighbour at 30 give 20.
        i32 kt = root_table(KING, s, k), best = kt;
        for (const RaySquare* r = ray_list(KING, k); r->square != NO_SQUARE; ++r)
            if (enemy[r->square].weights == 0) best = std::max(best, root_table(KING, s, r->square));
        return (kt + best) / 2;
    }

    // Past this point every penalty gathers in p.score and p.pressure; the result is scaled by
    // phase and style, and the root king table is added at the end.
    KingPass p{pos, s, e, k, *pos.undo_top()};
    const u32 esig = pos.material_signature[e];

    // Step 2a.
    const i32 open_files = open_file_term(pos, s, k);

    // Step 2b.
    for (u32 set = pos.sole_guard_set; set; set &= set - 1) pos.sole_guard_squares[set_lowest(set)] = 0;
    // The sole-guard squares and set and this side's king attackers are rebuilt below, so bits
    // left from the other side's pass or an earlier position are cleared first.
    pos.sole_guard_set = 0;
    pos.king_attackers[s] = 0;

    // Step 2c: the zone, the shelter square and its neighbours.
    const int z = shelter_square(k);

    // Own men block and are no escape. Enemy pawns, knights, bishops and kings also block a line;
    // rooks and queens do not. A square no enemy man attacks is an escape even with an enemy piece
    // on it; a square attacked by exactly one enemy man records that man's slot as its sole guard.
    for (const RaySquare* r = ray_list(KING, k); r->square != NO_SQUARE; ++r) {
        int q = r->square;
        u32 bit = DIRECTION_BIT[SQUARE_DIRECTION[k][q]];
        if (pos.piece_colour[q] == s) {
            p.blocked |= bit;
            continue;
        }
        int type = pos.piece_type[q];
        if (type == PAWN || type == KNIGHT || type == BISHOP || type == KING) p.blocked |= bit;
        if (enemy[q].weights == 0) {
            p.escape |= bit;
        } else if (enemy[q].count == 1) {
            int slot = set_lowest(enemy[q].direct);
            pos.sole_guard_set |= 1u << slot;
            pos.sole_guard_squares[slot] |= static_cast<u8>(bit);
        }
    }

    const int enemy_forward = e == WHITE ? 8 : -8;
    u32 direct_set = 0, xray_set = 0;
    i32 xray_pressure = 0;
    // An enemy pawn in the zone whose square ahead is occupied is skipped altogether, adding
    // neither shield cost nor pressure.
    for (const int q : KING_ZONES[z]) {
        if (pos.piece_colour[q] == e && pos.piece_type[q] == PAWN &&
            pos.piece_type[q + enemy_forward] != NO_PIECE)
            continue;
        const AttackEntry& a = enemy[q];
        const AttackEntry& o = own[q];
        // d counts enemy attackers less own defenders; safe is 1 when the own weights outweigh the
        // enemy's or the enemy does not attack.
        int d = a.count - o.count;
        direct_set |= a.direct;
        xray_set |= a.xray;
        p.pressure += popcount(a.direct & 0xff);
        xray_pressure += popcount(a.xray & 0xff);
        int safe = a.weights < o.weights || a.weights == 0 ? 1 : 0;
        // Charges the shield square when enemy control is at least equal. A lone enemy bishop of
        // that colour doubles the charge; a lone own bishop, or an own bishop on the square,
        // refunds it. With value 12: enemy bishop only gives -24, own bishop only 0, both or
        // neither -12.
        if (a.weights >= o.weights && d >= 0) {
            int colour = SQUARE_COLOUR[q];
            bool enemy_bishop = has_bishop_on_colour(pos, e, colour);
            bool own_bishop = has_bishop_on_colour(pos, s, colour);
            p.score -= SHIELD_SQUARE_VALUE[q];
            if (enemy_bishop && !own_bishop) p.score -= SHIELD_SQUARE_VALUE[q];
            bool own_bishop_here = pos.piece_colour[q] == s && pos.piece_type[q] == BISHOP;
            if (own_bishop_here || (own_bishop && !enemy_bishop)) p.score += SHIELD_SQUARE_VALUE[q];
        }
        // An enemy man in the zone adds its type's weight and counts as one more attacker unless
        // it is a pawn. It makes the square unsafe unless it is hanging and the own weights are
        // not exactly 1.
        if (pos.piece_colour[q] == e) {
            int type = pos.piece_type[q];
            p.pressure += KING_ATTACK_WEIGHT[type];
            if (type != PAWN) ++d;
            if (pos.hanging_value[q] == 0 || o.weights == 1) safe = 0;
        }
        if (safe == 1 && d < 0) continue;
        if (pos.piece_colour[q] == s && a.weights != 0) safe = 0;
        // With safe 0, d of 1 or more adds 12 and any lower d adds 4. With safe 1, d 2 adds 12, d
        // 1 adds 4 and d 0 adds nothing; a lower d already left above.
        if (d >= safe + 1) p.pressure += 12;
        else if (d == safe) p.pressure += 4;
        else if (safe == 0) p.pressure += 4;
    }

    // Step 2d: the squares two ranks in front of the shelter square.
    const int ahead = s == WHITE ? 16 : -16;
    // ahead / 8 is two ranks. The file of z is 1-6, so every file is on the board, while a rank
    // outside 0-7 is skipped. Enemy men hitting these squares join xray_set and so count half.
    for (int df = -1; df <= 1; ++df) {
        int rank = square_rank(z) + ahead / 8, file = square_file(z) + df;
        if (rank < 0 || rank > 7) continue;
        xray_set |= enemy[make_square(file, rank)].direct;
    }
    // 3 slots in direct_set and 2 in xray_set add 3 + 1 = 4, plus 8 when CENTRE_WEIGHTS marks the
    // king's square.
    p.pressure += (CENTRE_WEIGHTS[k] ? 8 : 0) + popcount(direct_set) + popcount(xray_set) / 2;

    // Step 2e: checking lines of the enemy sliders, diagonals first.
    const bool diagonal_lines = enemy_has(esig, BISHOP) || enemy_has(esig, QUEEN);
    const bool straight_lines = enemy_has(esig, ROOK) || enemy_has(esig, QUEEN);
    for (int pass = 0; pass < 2; ++pass) {
        const bool straight = pass == 1;
        // Each pass runs only when the enemy has sliders of its kind. In the straight pass, a king
        // with no escape beyond direction bits 0 and 2 is first charged twice inverse_phase.
        if (straight ? !straight_lines : !diagonal_lines) continue;
        if (straight && (p.escape & ~(DIRECTION_BIT[0] | DIRECTION_BIT[2])) == 0)
            p.score -= 2 * pos.inverse_phase;
        // Directions 0-3 are the straight rays and 4-7 the diagonals; each ray is walked outward
        // from the king.
        const PieceSet line_sliders = (straight ? pos.orthogonal_sliders : pos.diagonal_sliders)[e];
        for (int dir = straight ? 0 : 4; dir < (straight ? 4 : 8); ++dir) {
            i32 surplus = 0;
            PieceSet counted = 0;
            for (int q = DIRECTION_STEP[dir][k]; q != NO_SQUARE; q = DIRECTION_STEP[dir][q]) {
                const AttackEntry& a = enemy[q];
                const AttackEntry& o = own[q];
                const int d = o.count - a.count;
                const PieceSet checkers = a.direct & line_sliders;
                // The first man on the ray ends it. If it is an enemy man hit by an enemy line
                // slider, it costs 5 less surplus unless it is a pawn. Each such slider on this
                // line that is not hanging counts as a discovered check: it sets the attacker bit,
                // pressure, flag and cover, and a mate flag once its cover takes every escape.
                if (pos.piece_type[q] != NO_PIECE) {
                    if (pos.piece_colour[q] == e && checkers) {
                        if (pos.piece_type[q] != PAWN) p.score -= 5 - surplus;
                        for (PieceSet c = checkers; c;) {
                            int slot = pop_highest(c);
                            int from = piece_square_of(pos, e, slot);
                            if (SQUARE_DIRECTION[q][from] != OPPOSITE_DIRECTION[dir]) continue;
                            if (pos.hanging_value[from] != 0) continue;
                            pos.king_attackers[s] |= 1u << slot;
                            p.score -= 16;
                            p.pressure += 6 + (slot < 8 ? 1 : 0);
                            p.top.flags |= discovered_flag(s);
                            p.cover |= CHECK_COVER_OUTGUARDED[dir];
                            if ((p.escape & ~CHECK_COVER_OUTGUARDED[dir]) == 0) p.top.flags |= mate_flag(s);
                        }
                    }
                    break;
                }
                // Squares the side holds by two or more add to surplus and soften the later
                // charges on this ray: a surplus of 3 turns the 10 below into 7.
                if (d >= 2) surplus += d;
                if (!checkers) continue;
                // An empty checking square the enemy outnumbers costs 10 less surplus, and its
                // checkers add pressure once per ray through counted. If the side's defenders
                // there are fewer than the enemy's attackers along this direction, x-ray included,
                // it costs 22 more and each checker gets a mate test.
                if (d < 0) {
                    p.score -= 10 - surplus;
                    PieceSet fresh = checkers & ~counted;
                    counted |= fresh;
                    pos.king_attackers[s] |= fresh;
                    p.pressure += 6 + popcount(fresh & 0xff);
                    u32 mask = DIRECTION_ATTACKER_MASK[dir];
                    int line_attackers = ATTACKER_COUNT[(a.weights & mask) + (a.xray_weight & mask)];
                    if (attacker_count(static_cast<u32>(weight_sum(o))) < line_attackers) {
                        p.score -= 22;
                        for (PieceSet c = checkers; c;) p.mate_test(pop_highest(c), q);
                    }
                } else if (d == 0) {
                    p.score -= 6 - surplus;
                }
            }
        }
    }

    // Step 2f: knight checks.
    if (enemy_has(esig, KNIGHT)) {
        const PieceSet knights = pos.knights[e];
        for (const RaySquare* r = ray_list(KNIGHT, k); r->square != NO_SQUARE; ++r) {
            int q = r->square;
            const AttackEntry& a = enemy[q];
            const AttackEntry& o = own[q];
            PieceSet checkers = a.direct & knights;
            // Squares with no knight check, or where the side's defenders outnumber the enemy's
            // attackers, are passed over. An enemy man on the square costs only 5, and nothing if
            // it is a pawn.
            if (!checkers || o.count > a.count) continue;
            if (pos.piece_colour[q] == e) {
                if (pos.piece_type[q] != PAWN) p.score -= 5;
                continue;
            }
            pos.king_attackers[s] |= checkers;
            p.pressure += 6 + popcount(checkers & 0xff);
            // Fewer defenders than checking knights costs 20 and a mate test with the lowest
            // knight slot; otherwise 6. A king with no escape square pays 24 more per check.
            if (o.count < popcount(checkers)) {
                p.score -= 20;
                p.mate_test(set_lowest(checkers), q);
            } else {
                p.score -= 6;
            }
            if (p.escape == 0) p.score -= 24;
        }
    }

    // Step 2g: totals.
    const u32 bearing = direct_set | pos.king_attackers[s];
    // c1 counts the men bearing on the zone or checking, and c2 adds the x-ray-only ones. Example:
    // xray_pressure 4, pressure 30, c1 3 and c2 4 give 2 + 30 + 6 + 8 = 46, so
    // king_attack_penalty(5); with c2 below 2 the sum is halved first.
    const int c1 = popcount(bearing);
    const int c2 = c1 + popcount(xray_set & ~bearing);
    i32 z_pressure = xray_pressure / 2 + p.pressure + 2 * c1 + 2 * c2;
    if (c2 < 2) z_pressure >>= 1;
    p.score -= king_attack_penalty(z_pressure >> 3);
    // A mate flag for this side in the record marks a strong attack and costs 64.
    if (p.top.flags & mate_flag(s)) {
        p.top.flags |= strong_attack_flag(s);
        p.score -= 64;
    }
    // When the checks found cover every escape and at least two of the low eight slots bear on the
    // king, the attack also counts as strong.
    if (p.cover && (p.escape & ~p.cover) == 0 && popcount(bearing & 0xff) >= 2) {
        p.top.flags |= strong_attack_flag(s);
        p.score -= 32;
    }
    // A mate threat takes the side's first threat slot; the old first value moves to the second.
    if (p.top.flags & mate_flag(s)) {
        pos.threat_slots[s][1] = pos.threat_slots[s][0];
        pos.threat_slots[s][0] = MATE_THREAT_VALUE;
    }

    // Step 2h.
    i32 k_score = ((p.score + open_files) * (pos.phase + (enemy_has(esig, QUEEN) ? 1 : 0))) >> 4;
    // k_score is the charges times the phase (plus 1 with an enemy queen) over 16, then times 5/4
    // unless the style spares this side; the shifts floor. Example: -167 at phase 10 with a queen
    // gives -1837 >> 4 = -115, then -575 >> 2 = -144.
    if (StyleSide != s + 1) k_score = (k_score * 5) >> 2;
    return k_score + root_table(KING, s, k);
}

}  // namespace

// Returns what the piece on square still stands to lose after trying to move away: at most
// hanging, and 0 when it gets away. A pawn gets away by a push to an empty square it holds at
// least equally, or when an enemy man stands on either of its capture squares.
i32 eval_escape_value(const Position& pos, int side, int square, i32 hanging) {
    const int enemy = side ^ 1;
    const AttackEntry* own = pos.attack_maps[side];
    const AttackEntry* opp = pos.attack_maps[enemy];
    const int type = pos.piece_type[square];
    if (type == PAWN) {
        int ahead = square + (side == WHITE ? 8 : -8);
        if (pos.piece_type[ahead] == NO_PIECE && own[ahead].weights >= opp[ahead].weights) return 0;
        for (int d = PAWN_DIRECTION[side]; d <= PAWN_DIRECTION[side] + 1; ++d) {
            int c = DIRECTION_STEP[d][square];
            if (c != NO_SQUARE && pos.piece_colour[c] == enemy) return 0;
        }
        return hanging;
    }
    const int counted = type == BISHOP ? KNIGHT : type;
    i32 escape = hanging;
    // Each ray square is tried as a flight. An own man ends that ray through skip. An enemy man of
    // type counted or above (a bishop counting as a knight), or an unattacked square, means the
    // piece escapes. Otherwise the least loss so far is kept, and a loss below 1 counts as
    // escaped.
    for (const RaySquare* r = ray_list(type, square); r->square != NO_SQUARE; ++r) {
        int q = r->square;
        if (pos.piece_colour[q] == side) {
            r += r->skip;
            continue;
        }
        int there = pos.piece_type[q];
        if (there != NO_PIECE && there >= counted) return 0;
        if (opp[q].count == 0) return 0;
        // The loss on q is the piece's value, less what the exchange wins back with the piece's
        // own attack weight taken out of the defenders, less the value of any man it captures
        // there.
        i32 loss = PIECE_VALUES[type] -
                   exchange_won_back(opp[q].weights + 8 * opp[q].xray_weight,
                                     weight_sum(own[q]) - ATTACK_WEIGHTS[type]) -
                   PIECE_VALUES[there];
        if (loss < escape) {
            escape = loss;
            if (escape < 1) return 0;
        }
        // A capture square ends its ray.
        if (there != NO_PIECE) r += r->skip;
    }
    return escape;
}

// Each pass points own_side at its side. r is minus White's term after the first pass and White's
// minus Black's after the second: terms 40 and 10 give -40, then -(-40 + 10) = 30.
int eval_king_safety(Position* pos) {
    i32 r = 0;
    for (int s = WHITE; s <= BLACK; ++s) {
        pos->own_side = static_cast<u8>(s);
        i32 k = king_safety_side(*pos, s);
        r = s == WHITE ? -k : -(r + k);
    }
    return r;
}

// For each enemy slider hitting square, the first man beyond square along
// SQUARE_DIRECTION[square][from] is the one at risk. If that man is the side's, its loss is
// weighed with the slider's weight and both x-ray weights added to the enemy's.
int eval_xray_threat(Position* pos, int side, int square, int* inout) {
    const int enemy = side ^ 1;
    const AttackEntry* own = pos->attack_maps[side];
    const AttackEntry* opp = pos->attack_maps[enemy];
    const i32 burden = *inout;
    const int type_q = pos->piece_type[square];
    i32 gain = 0, extra = 0;
    for (PieceSet set = opp[square].direct & pos->sliders[enemy]; set;) {
        const int slot = pop_highest(set);
        const int from = piece_square_of(*pos, enemy, slot);
        const int dir = SQUARE_DIRECTION[square][from];
        int b = DIRECTION_STEP[dir][square];
        while (b != NO_SQUARE && pos->piece_type[b] == NO_PIECE) b = DIRECTION_STEP[dir][b];
        if (b == NO_SQUARE || pos->piece_colour[b] != side) continue;
        const int type_b = pos->piece_type[b];
        const i32 loss = PIECE_VALUES[type_b] -
                         exchange_won_back(opp[b].weights + opp[square].xray_weight + opp[b].xray_weight +
                                               ATTACK_WEIGHTS[pos->piece_type[from]],
                                           weight_sum(own[b]));
        if (loss <= 0) continue;
        // gain keeps the largest loss, capped at MATE_THREAT_VALUE, while extra grows with each
        // line: a loss of 384 with a piece worth 320 on square costs (704 >> 7) + 3 = 8.
        gain = std::max(gain, std::min(loss, MATE_THREAT_VALUE));
        extra -= ((loss + PIECE_VALUES[type_q]) >> 7) + 3;
        // 3 more when the slider is not hanging and the piece on square does not attack it.
        if (pos->hanging_value[from] == 0 && !(own[from].direct & pos->slot_bit[square])) extra -= 3;
        // When the man behind defends the piece on square, its leaving can cost that piece. If the
        // exchange on square then loses l2 > 0, the incoming burden >> 7 and l2 >> 6 are charged.
        if (type_b != PAWN && (own[square].direct & pos->slot_bit[b])) {
            i32 l2 = PIECE_VALUES[type_q] -
                     exchange_won_back(weight_sum(opp[square]), weight_sum(own[square]) - ATTACK_WEIGHTS[type_b]);
            if (l2 > 0) extra -= (burden >> 7) + (l2 >> 6);
        }
    }
    *inout = extra;
    return gain;
}

// Finds the two largest hanging values among the side's hanging pieces and the square of the
// largest; with none, h1 stays at -32767, so any margin from there up returns 0.
int eval_hanging_loss_exceeds(Position* pos, int side, int margin) {
    constexpr i32 NONE = -32767;
    i32 h1 = NONE, h2 = NONE;
    int q = NO_SQUARE;
    for (PieceSet set = pos->hanging_set[side] & pos->pieces[side]; set;) {
        int s = piece_square_of(*pos, side, pop_highest(set));
        i32 h = pos->hanging_value[s];
        if (h > h1) {
            h2 = h1;
            h1 = h;
            q = s;
        } else if (h > h2) {
            h2 = h;
        }
    }
    if (margin >= h1) return 0;
    // A negative margin counts as 0 from here on.
    const i32 m = std::max(margin, 0);
    // Two hanging pieces above the margin count as a loss: values 300 and 150 against margin 100
    // return 1.
    if (h2 > m) return 1;
    if (eval_escape_value(*pos, side, q, h1) > m) return 1;
    const int type = pos->piece_type[q];
    // A piece other than a pawn that the enemy attacks with weight beyond bit 0 is finally tested
    // for a pin or skewer worth more than the margin, with the burden entering as 0.
    if (type != PAWN && (pos->attack_maps[side ^ 1][q].weights & 0xfe)) {
        int burden = 0;
        if (eval_xray_threat(pos, side, q, &burden) > m) return 1;
    }
    return 0;
}
