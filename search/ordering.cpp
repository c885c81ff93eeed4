// Move ordering: the exchange charge of a move's target square, checks that
// leave the enemy king no flight square, and the main search's single scale of
// captures, killers and history.
#include <array>

#include "board/attack.h"
#include "board/board.h"
#include "search/history.h"
#include "search/ordering.h"

namespace {

// Added to a check's ordering score when the check costs no exchange charge and leaves the enemy
// king no flight square.
constexpr int NO_FLIGHT_BONUS = 2000;
// Killers stand in for history values. After QUIET_BASE is taken off, the first killer adds 30002
// and the second 30001 to the move's score, one and two below the 30003 that a non-losing capture
// gets.
constexpr int KILLER1_VALUE = 60002;
constexpr int KILLER2_VALUE = 60001;
// Losing captures also lose this base, so they sort among quiet moves of zero history.
constexpr int QUIET_BASE = 30000;       // quiet moves: history - 30000
constexpr int GOOD_CAPTURE_BASE = 30003;

// Clamps the summed attack weight into the class table, so any weight past its end reads the last
// class.
inline int exchange_class(int index) {
    if (index < 0) index = 0;
    if (index >= ATTACK_CLASS_SIZE) index = ATTACK_CLASS_SIZE - 1;
    return ATTACK_CLASS[index];
}

// Keeps the score within the i16 range, symmetric at plus and minus 32767.
inline i16 clamp_score(int x) {
    return static_cast<i16>(x > 32767 ? 32767 : x < -32767 ? -32767 : x);
}

// What the moving piece is expected to lose on its target square: the
// hanging-value rule with the mover as the attacked piece. A promotion counts
// the sliders behind the pawn on its line and puts a queen at risk.
int exchange_charge(const Position& pos, int side, Move m, bool promotion) {
    int from = move_from(m), to = move_to(m);
    int enemy = side ^ 1;
    const AttackEntry& own_at = pos.attack_maps[side][to];
    const AttackEntry& enemy_at = pos.attack_maps[enemy][to];
    // With no enemy attacker or x-ray on the target, the mover is never charged.
    if (enemy_at.weights == 0) return 0;
    int type = pos.piece_type[from];
    int a = own_at.weights + own_at.xray_weight;
    int d = enemy_at.weights + enemy_at.xray_weight;
    // The mover no longer defends its own target (a straight pawn push and a
    // castling king never did).
    if (own_at.direct & pos.slot_bit[from]) a -= ATTACK_WEIGHTS[type];
    // A promotion square is also contested by sliders lined up behind the pawn. dir points from
    // the target back through the from square, and each colour's pieces that reach the from square
    // along that line, directly or by x-ray, and stand beyond it in that same direction add their
    // weight to that colour's total.
    if (promotion) {
        int dir = SQUARE_DIRECTION[to][from];
        for (int c = 0; c < 2; ++c) {
            const AttackEntry& at_from = pos.attack_maps[c][from];
            if (!(at_from.weights & DIRECTION_ATTACKER_MASK[dir])) continue;
            PieceSet behind = (at_from.direct | at_from.xray) & pos.direction_attackers(dir)[c] &
                              pos.pieces[c];
            while (behind) {
                // Slots are taken highest first and cleared one by one, so each piece counts once.
                int slot = set_highest(behind);
                behind ^= 1u << slot;
                int s = pos.piece_square[c][slot];
                if (SQUARE_DIRECTION[from][s] != dir) continue;
                (c == side ? a : d) += ATTACK_WEIGHTS[pos.piece_type[s]];
            }
        }
        type = QUEEN;
    }
    // The table row is the defenders' class and the column the attackers' class, with 128 columns
    // a row, and the entry is scaled by 8. Example: a value of 500 with an entry of 40 gives
    // won_back 320 and a charge of 180, while an entry of 70 gives 560 and no charge.
    int won_back = 8 * EXCHANGE_TABLE[exchange_class(d) * 128 + exchange_class(a)];
    int value = PIECE_VALUES[type];
    return won_back < value ? value - won_back : 0;
}

}  // namespace

// Subtracts each move's exchange charge from its score and adds a 64th of the hanging value on its
// from square. When flags has bit 2, it first surveys the enemy king's neighbours once, then sets
// the check bit on every checking move and rewards it.
void search_score_moves(Position& pos, int side, int flags, MoveEntry* first, MoveEntry* last) {
    int enemy = side ^ 1;
    int k = pos.king_square(enemy);
    u32 blocked = 0, free_squares = 0;
    bool checks = (flags & 2) != 0;
    if (checks) {
        // Survey the enemy king's neighbours: which are blocked, which no own
        // piece attacks, and which only one own piece guards.
        PieceSet old = pos.sole_guard_set;
        while (old) {
            int slot = set_lowest(old);
            old &= old - 1;
            pos.sole_guard_squares[slot] = 0;
        }
        pos.sole_guard_set = 0;
        const AttackEntry* own = pos.attack_maps[side];
        for (const RaySquare* r = ray_list(KING, k); r->square != NO_SQUARE; ++r) {
            int n = r->square;
            // Each neighbour gets the bit of its direction from the king; the ray list ends at
            // NO_SQUARE.
            u32 bit = DIRECTION_BIT[SQUARE_DIRECTION[k][n] & 15];
            if (pos.piece_colour[n] == enemy) {
                blocked |= bit;
                continue;
            }
            int t = pos.piece_type[n];
            // An own rook or queen on a neighbour is not counted as blocking.
            if (pos.piece_colour[n] == side && t != ROOK && t != QUEEN) blocked |= bit;
            // A neighbour that no own piece attacks is free. One with exactly one direct attacker
            // records that piece's slot and the squares it alone guards.
            if (own[n].weights == 0) {
                free_squares |= bit;
            } else if (own[n].count == 1 && own[n].direct) {
                int slot = set_lowest(own[n].direct);
                pos.sole_guard_set |= 1u << slot;
                pos.sole_guard_squares[slot] |= static_cast<u8>(bit);
            }
        }
    }
    for (MoveEntry* e = first; e != last; ++e) {
        Move m = e->move;
        int from = move_from(m), to = move_to(m);
        int charge = exchange_charge(pos, side, m, move_is_promotion(m));
        int x = e->score - charge;
        if (checks) {
            int g;
            // A move already marked as checking has its code rebuilt as direction times 8 plus the
            // mover's type; otherwise the generator's code is used, with zero meaning no check.
            // The low three bits then give c and the rest the direction.
            if (m & MOVE_CHECK_BIT) g = SQUARE_DIRECTION[k][to] * 8 + pos.piece_type[from];
            else g = movegen_gives_check(pos, m, side);
            if (g) {
                e->move = static_cast<Move>(m | MOVE_CHECK_BIT);
                int c = g & 7, dir = g >> 3;
                if (charge == 0) {
                    // For c above 1, the squares left to the king are the free ones plus those
                    // only the moving piece guarded. The bonus needs the cover table chosen by
                    // distance and c to hold all of them; directions of 16 and over cover nothing.
                    if (c > 1) {
                        int dist = KING_DISTANCE[to][k];
                        u32 covered;
                        if (dir >= 16) covered = 0;
                        else if (dist == 1 && c == QUEEN)
                            covered = dir < 8 ? CHECK_COVER_QUEEN[blocked & 15][dir] : 0;
                        else if (dist == 1 && c == ROOK) covered = CHECK_COVER_HELD[dir];
                        else if (dist == 2 && c == QUEEN) covered = QUEEN_CHECK_COVER_2[dir];
                        else covered = CHECK_COVER_OUTGUARDED[dir];
                        int slot = set_lowest(pos.slot_bit[from]);
                        u32 left = free_squares ^ pos.sole_guard_squares[slot];
                        if ((left & ~covered) == 0) x += NO_FLIGHT_BONUS;
                    } else if (free_squares == 0) {
                        x += NO_FLIGHT_BONUS;
                    }
                }
                // Closer checks score higher: each step of Manhattan distance to the king, less c,
                // costs 8. Example: base 152, distance 3 and c 2 give 152 - 8 = 144.
                int fd = square_file(to) - square_file(k), rd = square_rank(to) - square_rank(k);
                x += pos.check_bonus_base - 8 * ((fd < 0 ? -fd : fd) + (rd < 0 ? -rd : rd) - c);
            }
        }
        e->score = clamp_score(x + (pos.hanging_value[from] >> 6));
    }
}

// Rescores this ply's list from its start to last, putting quiet moves on the history scale and
// captures above or below it by the sign of their charged score.
void search_rescore_quiet(SearchTree& tree, int side, int search_ply, MoveEntry* last) {
    Position& pos = tree.position;
    const AttackEntry* enemy = pos.attack_maps[side ^ 1];
    int killer1 = pos.killer1[search_ply], killer2 = pos.killer2[search_ply];
    for (MoveEntry* e = tree.movelist(search_ply); e != last; ++e) {
        Move m = e->move;
        int from = move_from(m), to = move_to(m);
        int type = pos.piece_type[from];
        int index = killer_index(type, to);
        // Killers count as history values above any real one; the second
        // killer wins when both name the same index.
        int h = index == killer2   ? KILLER2_VALUE
                : index == killer1 ? KILLER1_VALUE
                                   : relaxed_load(History[history_index(side, type, to)]);
        bool quiet = move_is_quiet_or_castle(m);
        int x = e->score;
        // The exchange charge is skipped for a quiet move that is a killer or has history. Only a
        // queen promotion counts as a promotion here.
        if (enemy[to].weights != 0 && !(quiet && h != 0))
            x -= exchange_charge(pos, side, m, move_kind(m) == MOVE_PROMOTE_QUEEN);
        if (quiet) x += h - QUIET_BASE;
        else x = x >= 0 ? x + GOOD_CAPTURE_BASE : x - QUIET_BASE;
        e->score = clamp_score(x);
    }
}

// The list of ply search_ply ends where the next ply's list starts.
int search_generate_all(SearchTree& tree, int side, int search_ply, int flags) {
    int count = movegen_all(tree, side, search_ply, flags);
    MoveEntry* first = tree.movelist(search_ply);
    MoveEntry* last = tree.movelist(search_ply + 1);
    if (flags == 0) search_rescore_quiet(tree, side, search_ply, last);
    else search_score_moves(tree.position, side, flags, first, last);
    return count;
}

// The tactical kind doubles as the ordering flags, so a kind with bit 2 brings the check survey.
int search_generate_tactical(SearchTree& tree, int side, int search_ply, int kind) {
    int count = movegen_tactical(tree, side, search_ply, kind);
    search_score_moves(tree.position, side, kind, tree.movelist(search_ply), tree.movelist(search_ply + 1));
    return count;
}

int search_generate_evasions(SearchTree& tree, int side, int search_ply, int flags, u32* info) {
    int count = movegen_evasions(tree, side, search_ply, flags, info);
    MoveEntry* first = tree.movelist(search_ply);
    MoveEntry* last = tree.movelist(search_ply + 1);
    if (flags == 0) search_rescore_quiet(tree, side, search_ply, last);
    else search_score_moves(tree.position, side, flags, first, last);
    return count;
}
