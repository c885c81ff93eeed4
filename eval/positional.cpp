// The full evaluation of an ordinary position: king safety, threats against
// pieces (hanging pieces, overloaded defenders, pins), pawn structure, the
// Hyper-Modern centre term and the piece terms, summed from White's view and
// turned to the side to move at the end.
#include <algorithm>
#include <bit>
#include <cstdlib>

#include "eval/terms.h"
#include "eval/settings.h"

namespace {

// By the average pawn count (White's + Black's) / 2.
constexpr std::array<i32, 9> KNIGHT_PAWN_BONUS = {0, 0, -12, -6, 0, 4, 7, 11, 12};
// By the squares a bishop reaches.
constexpr std::array<i32, 14> BISHOP_MOBILITY = {-8, -4, -1, 2, 5, 8, 10, 12, 14, 16, 18, 20, 21, 22};
// By the diagonal directions whose first step is free.
constexpr std::array<i32, 5> BISHOP_DIRECTION_BONUS = {-12, -4, 0, 2, 4};
// By the type of the piece a bishop looks at through one of its own.
constexpr std::array<u8, 7> XRAY_TARGET_BONUS = {0, 1, 5, 5, 7, 13, 16};
// By the rank of an own pawn in front of a bishop.
constexpr std::array<u8, 8> BISHOP_PAWN_BLOCK = {0, 3, 3, 2, 2, 3, 3, 0};
// By the relative rank of a bishop with no way back.
constexpr std::array<u8, 8> BISHOP_TRAPPED = {2, 4, 10, 24, 48, 72, 164, 172};
// By the squares a rook reaches.
constexpr std::array<i32, 15> ROOK_MOBILITY = {-5, -2, 0, 1, 5, 8, 11, 13, 15, 17, 18, 19, 20, 21, 22};

// Bits 10 and 11 of a weight word, the field that pawn_attackers reads as a side's count of pawns
// attacking the square; any bit set means at least one pawn of that side covers it.
constexpr u16 PAWN_FIELD = 0xc00;
// Weight bits of bishops, rooks and queens in the low byte of a weight word.
constexpr u16 LINE_PIECE_FIELDS = 0xfe;
// Charged once against a side in step 9 when its second threat slot is non-zero, on top of that
// slot's scaled value.
constexpr i32 TWO_THREATS_PENALTY = 24;
// Applied in class 4 against the strong side: subtracted for a strong White and added for a strong
// Black.
constexpr i32 KRPPKR_CORRECTION = 64;

// Used on the set of free diagonal directions, so the result is 0 to 4 and indexes
// BISHOP_DIRECTION_BONUS.
int popcount(u32 x) { return std::popcount(x); }
// Unlike the header's rank-based form, this one takes a square: 0 on the side's own back rank, 7
// on its promotion rank.
int relative_rank(int side, int square) {
    return side == WHITE ? square_rank(square) : 7 - square_rank(square);
}
// The count comes from the material signature, not from the piece sets.
int live_pawns(const Position& pos, int side) {
    return static_cast<int>(signature_pawns(pos.material_signature[side]));
}

// Puts the attack-map pointers back at the side to move on every way out.
struct MapPointerGuard {
    // side_pieces switches own_side to each colour in turn, so this restores it even on an early
    // return.
    Position& pos;
    int side;
    ~MapPointerGuard() { pos.own_side = static_cast<u8>(side); }
};

// No pawn of `enemy` on a file next to the square's that could still come
// to attack it (from ranks beyond it, seen from `side`).
bool safe_from_enemy_pawns(const Position& pos, int side, int square) {
    int rank = square_rank(square), file = square_file(square);
    // For White the bits of ranks above the square, for Black those below. Example: White on rank
    // index 3 gives 0xff << 4, truncated to 0xf0. A White square on rank index 7 shifts every bit
    // out, so no rank is checked and the result is true.
    u8 ranks = side == WHITE ? static_cast<u8>(0xff << (rank + 1)) : static_cast<u8>((1u << rank) - 1);
    int enemy = side ^ 1;
    return ((pos.pawn_file(enemy, file - 1) | pos.pawn_file(enemy, file + 1)) & ranks) == 0;
}

// Step 3: the threats against one side's pieces, that side's terms summed.
i32 side_threats(Position& pos, int s) {
    // hs is the side's style shift. Every hanging or overload charge below is divided by 2^hs
    // before it is subtracted.
    const int e = s ^ 1;
    const i32 hs = StyleShifts.hanging[s];
    const AttackEntry* own = pos.attack_maps[s];
    const AttackEntry* opp = pos.attack_maps[e];
    // Per defender slot, the running sum of loss >> 4 over pieces already scored. A defender
    // charged for a second piece then costs extra.
    u8 overload[16] = {};
    i32 total = 0;
    // Slot 0 is masked off. pop_highest takes slots from the highest down, which fixes the order
    // that overload builds up.
    for (PieceSet pieces = pos.pieces[s] & ~1u; pieces;) {
        const int q = piece_square_of(pos, s, pop_highest(pieces));
        // A piece the enemy does not attack has no term (most pieces).
        if (opp[q].weights == 0 && pos.hanging_value[q] == 0) continue;
        const int t = pos.piece_type[q];
        i32 term = 0, burden = 0;

        // a. Overloaded defenders: a defender whose removal would lose the piece.
        if (pos.hanging_value[q] == 0 && opp[q].weights != 0 && (opp[q].weights & ATTACK_FIELD_MASK[t]) == 0) {
            const i32 d_sum = weight_sum(own[q]);
            // Picks the 128-entry EXCHANGE_TABLE row by the class of the enemy's attack weight.
            // Each defender's column is the class of the defence weight left without it.
            const int row = exchange_class(weight_sum(opp[q])) * 128;
            i32 penalty = 0;
            // burden grows by the loss plus half the defender's value, and by the loss again plus
            // 16 per accumulated unit if the slot was already overloaded. A defender that is
            // itself hanging also adds a scaled penalty on min(loss, its hanging value) and
            // records a threat.
            auto charge = [&](int slot, int type, i32 loss) {
                burden += loss + PIECE_VALUES[type] / 2;
                if (overload[slot]) burden += loss + 16 * overload[slot];
                overload[slot] = static_cast<u8>(overload[slot] + (loss >> 4));
                i32 h = pos.hanging_value[piece_square_of(pos, s, slot)];
                if (h) {
                    i32 m = std::min(loss, h);
                    penalty -= (m >> hs) + 6;
                    threat_slots_add(pos, s, m);
                }
            };
            bool stop = false;
            for (PieceSet d = own[q].direct & ~1u; d;) {
                const int slot = pop_highest(d);
                const int type = pos.piece_type[piece_square_of(pos, s, slot)];
                // The loss if this defender is removed: piece value minus 8 times the exchange
                // result. When that is below 1 the piece holds without it. A defender whose type
                // mask covers the whole defence weight then ends the search, x-rays included;
                // otherwise only that defender is skipped.
                i32 loss = PIECE_VALUES[t] - 8 * EXCHANGE_TABLE[row + exchange_class(d_sum - ATTACK_WEIGHTS[type])];
                if (loss < 1) {
                    if (d_sum <= ATTACK_FIELD_MASK[type]) {
                        stop = true;
                        break;
                    }
                    continue;
                }
                charge(slot, type, loss);
            }
            if (!stop)
                for (PieceSet x = own[q].xray & ~1u; x;) {
                    const int slot = pop_highest(x);
                    // X-ray defenders are each treated as removing a fixed weight of 2. The first
                    // that costs nothing ends the loop.
                    i32 loss = PIECE_VALUES[t] - 8 * EXCHANGE_TABLE[row + exchange_class(d_sum - 2)];
                    if (loss < 1) break;
                    charge(slot, pos.piece_type[piece_square_of(pos, s, slot)], loss);
                }
            // The burden is halved once more than the direct penalties, by the extra +1 on the
            // shift.
            term = penalty - (burden >> (hs + 1));
        }

        // b. Pins and skewers.
        i32 gain = 0;
        // Only knights to queens with an enemy bishop, rook or queen weight on their square are
        // checked for pins and skewers.
        if (t >= KNIGHT && t <= QUEEN && (opp[q].weights & LINE_PIECE_FIELDS)) {
            int extra = burden;
            // extra goes in holding the overload burden. Whatever eval_xray_threat leaves in it is
            // added to the term, and its return value is the gain used in part c.
            gain = eval_xray_threat(&pos, s, q, &extra);
            term += extra;
        }

        // c. The hanging piece itself, and what it loses when it runs.
        const i32 h = pos.hanging_value[q];
        if (h) {
            // Example: h = 320, hs = 2 gives 320 >> 2 + 6 = 86.
            term -= (h >> hs) + 6;
            threat_slots_add(pos, s, h);
            // A second charge follows either way: the escape cost (at least the pin gain) when the
            // pin gains less than the hanging value, otherwise the hanging value again.
            if (gain < h) {
                i32 escape = std::max(eval_escape_value(pos, s, q, h), gain);
                if (escape) {
                    term -= (escape >> hs) + 6;
                    threat_slots_add(pos, s, escape);
                }
            } else {
                term -= (h >> hs) + 6;
                threat_slots_add(pos, s, h);
            }
        }
        total += term;
    }
    return total;
}

// Step 4: the files of an uncastled king's shelter, by the rooks still at home.
void castling_file_masks(Position& pos) {
    for (int s = 0; s < 2; ++s) {
        // The mask stays 0 once the king has moved, however the rooks stand.
        u8 mask = 0;
        if (pos.moved_count[pos.king_square(s)] == 0) {
            int back = s == WHITE ? 0 : 56;
            auto home_rook = [&](int square) {
                return pos.piece_type[square] == ROOK && pos.piece_colour[square] == s &&
                       pos.moved_count[square] == 0;
            };
            // Both home rooks give 0xe3. Only the queen-side rook gives 0x3b, which overrides
            // 0x03. Only the king-side rook gives 0xe0.
            bool queen_side = home_rook(back), king_side = home_rook(back + 7);
            if (queen_side) mask = 0x03;
            if (king_side) mask |= 0xe0;
            if (queen_side && !king_side) mask = 0x3b;
        }
        pos.castling_file_mask[s] = mask;
    }
}

i32 knight_term(const Position& pos, int s, int q, int average_pawns, int rooks) {
    // The knight's pawn bonus uses the averaged pawn count from step 7, 0 to 8.
    i32 v = root_table(KNIGHT, s, q) - pos.inverse_phase_half + KNIGHT_PAWN_BONUS[average_pawns];
    int file = square_file(q);
    // An outpost is a non-edge square on ranks 3 to 6 that no enemy pawn can still attack. A pawn
    // guard adds half the centre weight again, and the sum is shifted down by
    // inverse_phase_eighth.
    if (q >= 16 && q < 48 && file != 0 && file != 7 && safe_from_enemy_pawns(pos, s, q)) {
        i32 c = CENTRE_WEIGHTS[q];
        if (pos.attack_maps[s][q].weights & PAWN_FIELD) c += CENTRE_WEIGHTS[q] >> 1;
        v += (c + 4 * relative_rank(s, q)) >> pos.inverse_phase_eighth;
    }
    // rooks counts both sides' rooks.
    v -= 4 * rooks;
    if (signature_queens(pos.material_signature[s])) v += 12;
    return v;
}

bool pawn_defended_by_pawn(const Position& pos, int side, int square) {
    return (pos.attack_maps[side][square].weights & PAWN_FIELD) != 0;
}

i32 bishop_term(const Position& pos, int s, int q, int average_pawns) {
    const int e = s ^ 1;
    i32 v = root_table(BISHOP, s, q) + pos.inverse_phase_quarter + pos.phase_half -
            pos.centre[s][SQUARE_COLOUR[q]];
    if (q >= 16 && q < 48 && safe_from_enemy_pawns(pos, s, q)) v += CENTRE_WEIGHTS[q] >> 1;
    // Pair bonus. Example: average_pawns 6 gives 22 - 6 = 16.
    if (signature_bishops(pos.material_signature[s]) >= 2) v += 22 - average_pawns;

    const int forward = s == WHITE ? 8 : -8;
    int mobility = 0;
    u32 free_directions = 0;
    i32 rays = 0;
    // Directions 4 to 7 are the diagonals. Each ray counts empty squares until the first piece,
    // which is scored once before the break. A direction is marked free only when its first step
    // is empty.
    for (int dir = 4; dir < 8; ++dir) {
        for (int r = DIRECTION_STEP[dir][q]; r != NO_SQUARE; r = DIRECTION_STEP[dir][r]) {
            const int type = pos.piece_type[r];
            if (type == NO_PIECE) {
                ++mobility;
                free_directions |= 1u << dir;
                continue;
            }
            const int colour = pos.piece_colour[r];
            // Looks through an own non-pawn, non-king piece to the next occupied square. An enemy
            // rook or higher there, or any enemy piece with no defender weight, earns 4 plus its
            // type bonus.
            if (colour == s && type != PAWN && type != KING) {
                int x = DIRECTION_STEP[dir][r];
                while (x != NO_SQUARE && pos.piece_type[x] == NO_PIECE) x = DIRECTION_STEP[dir][x];
                if (x != NO_SQUARE && pos.piece_colour[x] == e) {
                    int target = pos.piece_type[x];
                    if (target >= ROOK || pos.attack_maps[e][x].weights == 0)
                        rays += 4 + XRAY_TARGET_BONUS[target];
                }
            } else if (colour == s && type == PAWN) {
                bool in_front = s == WHITE ? r > q : r < q;
                bool home_half = s == WHITE ? r < 32 : r >= 32;
                // Only an own pawn ahead of the bishop in the side's home half counts. The square
                // ahead then lies on the board. Its penalty is multiplied by 4 when any pawn or an
                // enemy piece stands ahead of it.
                if (in_front && home_half) {
                    int ahead = r + forward;
                    int blocker = pos.piece_type[ahead];
                    bool blocked = blocker == PAWN || (blocker != NO_PIECE && pos.piece_colour[ahead] == e);
                    rays -= BISHOP_PAWN_BLOCK[square_rank(r)] * (blocked ? 4 : 1);
                }
            } else if (colour == e && type == PAWN) {
                // An enemy pawn with no pawn guard is a small plus. A guarded one costs 2, or 4
                // with an unguarded enemy pawn behind it on the ray, or 9 when that pawn is
                // guarded too.
                if (!pawn_defended_by_pawn(pos, e, r)) {
                    rays += 1;
                } else {
                    int next = DIRECTION_STEP[dir][r];
                    bool enemy_pawn_next = next != NO_SQUARE && pos.piece_type[next] == PAWN &&
                                           pos.piece_colour[next] == e;
                    if (!enemy_pawn_next) rays -= 2;
                    else if (!pawn_defended_by_pawn(pos, e, next)) rays -= 4;
                    else rays -= 9;
                }
            }
            break;
        }
    }
    // Diagonals that lead back toward the own side: 6 and 7 for White, 4 and 5 for Black.
    const u32 backward = s == WHITE ? (1u << 6) | (1u << 7) : (1u << 4) | (1u << 5);
    const int last_rank = s == WHITE ? 7 : 0;
    // Trapped means neither backward diagonal's first step is free, or under 2 squares of mobility
    // on the far rank. Example: relative rank 5 costs 72 for the root side, 36 for the other.
    if (!(free_directions & backward) || (mobility < 2 && square_rank(q) == last_rank)) {
        i32 trapped = BISHOP_TRAPPED[relative_rank(s, q)];
        rays -= s == SearchRootSide ? trapped : trapped >> 1;
    }
    return v + BISHOP_MOBILITY[mobility] + BISHOP_DIRECTION_BONUS[popcount(free_directions)] + rays;
}

i32 rook_term(const Position& pos, int s, int q) {
    const int e = s ^ 1;
    const int file = square_file(q), rank = square_rank(q);
    const int enemy_king_rank = square_rank(pos.king_square(e));
    i32 v = root_table(ROOK, s, q) + pos.inverse_phase_half;
    // +7 when the rook's direct defenders include one of its own rooks.
    if (pos.attack_maps[s][q].direct & pos.rooks[s] & pos.pieces[s]) v += 7;
    // A file with no own pawns: +22 with no enemy pawns either, +12 otherwise.
    if (pos.pawn_file(s, file) == 0) v += pos.pawn_file(e, file) == 0 ? 22 : 12;
    const bool enemy_pawn_on_rank = (pos.pawns_by_rank[e][rank] & pos.pawns[e] & pos.pieces[e]) != 0;
    if (s == WHITE) {
        // A rook one rank short of the enemy king, from White's side, with no enemy pawn on its
        // rank. Example: rook on rank index 5 and king on 6 gives +20.
        if (rank > 2 && rank == enemy_king_rank - 1 && !enemy_pawn_on_rank) v += 4 * rank;
        if (rank == 6 && enemy_king_rank >= 6) v += 12 + pos.inverse_phase_half;
    } else {
        if (rank < 5 && rank == enemy_king_rank + 1 && !enemy_pawn_on_rank) v += 4 * (7 - rank);
        if (rank == 1 && enemy_king_rank <= 1) v += 12 + pos.inverse_phase_half;
    }
    int mobility = 0;
    // Rooks and queens of either colour are counted and passed through. Any other piece stops the
    // ray uncounted.
    for (int dir = 0; dir < 4; ++dir)
        for (int r = DIRECTION_STEP[dir][q]; r != NO_SQUARE; r = DIRECTION_STEP[dir][r]) {
            int type = pos.piece_type[r];
            if (type != NO_PIECE && type != ROOK && type != QUEEN) break;
            ++mobility;
        }
    v += ROOK_MOBILITY[mobility];
    const int king = pos.king_square(s);
    // -38 for a hemmed-in rook: mobility under 3, phase over 3, centre weight under 2, a king that
    // has moved, and the rook among the king square's direct attackers.
    if (mobility < 3 && pos.phase > 3 && CENTRE_WEIGHTS[q] < 2 && pos.moved_count[king] != 0 &&
        (pos.attack_maps[s][king].direct & pos.slot_bit[q]))
        v -= 38;
    return v;
}

// Step 7: the piece terms of one side.
i32 side_pieces(Position& pos, int s, int average_pawns, int rooks) {
    i32 total = 0;
    // Pawns and slot 0 are masked off. A king reaching the switch gets no term.
    for (PieceSet set = pos.pieces[s] & ~pos.pawns[s] & ~1u; set;) {
        const int q = piece_square_of(pos, s, pop_highest(set));
        switch (pos.piece_type[q]) {
            case KNIGHT: total += knight_term(pos, s, q, average_pawns, rooks); break;
            case BISHOP: total += bishop_term(pos, s, q, average_pawns); break;
            case ROOK: total += rook_term(pos, s, q); break;
            case QUEEN: total += root_table(QUEEN, s, q); break;
            default: break;
        }
    }
    return total;
}

// Step 10, class 15 with the strong side not far enough ahead: opposite-
// coloured bishops draw.
i32 opposite_bishops(const Position& pos, int strong, i32 score) {
    const int weak = strong ^ 1;
    const u32 ws = pos.material_signature[WHITE], bs = pos.material_signature[BLACK];
    const u32 weight = signature_weight(ws);
    // Applies only with equal signature weight of at most 8 and exactly one bishop on each side.
    if (weight != signature_weight(bs) || weight > 8) return score;
    if (signature_bishops(ws) != 1 || signature_bishops(bs) != 1) return score;
    const u32 light_dark = 0x30;
    const u32 white_bishop = pos.pieces[WHITE] & pos.bishops[WHITE] & light_dark;
    const u32 black_bishop = pos.pieces[BLACK] & pos.bishops[BLACK] & light_dark;
    // Passes only when the two bishops hold different bits of 0x30.
    if ((white_bishop ^ black_bishop) != light_dark) return score;
    // With the strong side more than two pawns ahead, the score is returned unchanged.
    const int d = live_pawns(pos, strong) - live_pawns(pos, weak);
    if (weight == 3) {
        score >>= 1;
        const i32 material = pos.material[BLACK] - pos.material[WHITE];
        // For weight 3, the halved score is moved by half, or a quarter, of Black's material minus
        // White's.
        if (d < 2) score += material >> 1;
        else if (d == 2) score += material >> 2;
    } else {
        if (d < 2) score >>= 1;
        else if (d == 2) score >>= 2;
    }
    return score;
}

}  // namespace

int eval_positional(Position* pos_ptr, int side, int strong, int cls) {
    Position& pos = *pos_ptr;
    // own_side goes back to `side` when the function returns.
    MapPointerGuard guard{pos, side};

    // Step 1.
    pos.threat_slots[WHITE][0] = pos.threat_slots[WHITE][1] = 0;
    pos.threat_slots[BLACK][0] = pos.threat_slots[BLACK][1] = 0;
    // The phase words read by the later steps are refreshed after the threat slots are cleared.
    eval_update_phase(pos_ptr);

    // Step 2.
    const i32 king = eval_king_safety(pos_ptr);

    // Step 3: T = White's terms - Black's.
    i32 threats = 0;
    // The negate-and-add alternation gives the difference. Example: White -30, Black -50. After
    // White, threats is -(-30) = 30. After Black it is -(30 - 50) = 20.
    for (int s = WHITE; s <= BLACK; ++s) threats = -(threats + side_threats(pos, s));

    // Steps 4-6.
    castling_file_masks(pos);
    // castling_file_masks runs before this because the shelter masks are written into pos.
    i32 pawns = eval_pawns(pos_ptr, side);
    if (search_flags() & OPTION_HYPER_MODERN) {
        const int c = SearchRootSide;
        const i32 h = (pos.centre[c][0] + pos.centre[c][1]) >> 1;
        // Half the root side's two centre terms is charged against the root side in White's view:
        // subtracted for White, added for Black.
        pawns += c == WHITE ? -h : h;
    }

    // Step 7.
    const int average_pawns = (live_pawns(pos, WHITE) + live_pawns(pos, BLACK)) >> 1;
    const int rooks = static_cast<int>(signature_rooks(pos.material_signature[WHITE]) +
                                       signature_rooks(pos.material_signature[BLACK]));
    i32 pieces = 0;
    for (int s = WHITE; s <= BLACK; ++s) {
        // Each side's pieces are scored with own_side set to that side, then restored at step 8.
        pos.own_side = static_cast<u8>(s);
        pieces = -(pieces + side_pieces(pos, s, average_pawns, rooks));
    }

    // Step 8.
    i32 score = pawns + king + threats + pieces + pos.trade_term;
    pos.own_side = static_cast<u8>(side);

    // Step 9: a second threat against a side costs it.
    const i32 white_second = pos.threat_slots[WHITE][1], black_second = pos.threat_slots[BLACK][1];
    if (white_second) score -= TWO_THREATS_PENALTY;
    if (black_second) score += TWO_THREATS_PENALTY;
    // Example: Black's second threat 200 with shift 2 costs Black 24 + 50.
    score += (black_second >> StyleShifts.hanging[BLACK]) - (white_second >> StyleShifts.hanging[WHITE]);

    // Step 10.
    const int weak = strong ^ 1;
    if (cls == 4) {
        score += strong == WHITE ? -KRPPKR_CORRECTION : KRPPKR_CORRECTION;
    } else if (cls == 15) {
        // The mop-up branch is taken only with the strong side at least a queen's value ahead and
        // the weak side without pawns.
        if (pos.material[strong] < pos.material[weak] + PIECE_VALUES[QUEEN] || live_pawns(pos, weak)) {
            score = opposite_bishops(pos, strong, score);
        } else {
            const int ks = pos.king_square(WHITE), kb = pos.king_square(BLACK);
            const i32 apart = std::abs(square_file(ks) - square_file(kb)) + std::abs(square_rank(ks) - square_rank(kb));
            // Example: kings 4 squares apart and a table value of 8 at the weak king give 150 - 8
            // - 8 = 134 for the strong side.
            const i32 m = 150 - 2 * apart - MopUpTable[pos.king_square(weak)];
            score += strong == WHITE ? m : -m;
        }
    }

    // Step 11.
    if (side == BLACK) score = -score;
    // Per side to move, the widest score seen so far in each direction. Only one bound can change
    // per call.
    if (score > LazyMarginMax[side]) LazyMarginMax[side] = score;
    else if (score < LazyMarginMin[side]) LazyMarginMin[side] = score;
    return score;
}
