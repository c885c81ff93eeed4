// Attacks, moves and moves taken back over the generator's list of men.
#include "tools/tbgen/gen_board.h"

namespace {

constexpr int KING_STEPS[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
constexpr int KNIGHT_STEPS[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};

constexpr bool on_board(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

constexpr GenAttackTables make_tables() {
    GenAttackTables t{};
    for (int s = 0; s < 64; ++s) {
        const int f = s & 7, r = s >> 3;
        for (int i = 0; i < 8; ++i) {
            if (on_board(f + KING_STEPS[i][0], r + KING_STEPS[i][1]))
                t.king[s] |= GenBits{1} << ((r + KING_STEPS[i][1]) * 8 + f + KING_STEPS[i][0]);
            if (on_board(f + KNIGHT_STEPS[i][0], r + KNIGHT_STEPS[i][1]))
                t.knight[s] |= GenBits{1} << ((r + KNIGHT_STEPS[i][1]) * 8 + f + KNIGHT_STEPS[i][0]);
        }
        for (int df : {-1, 1}) {
            if (on_board(f + df, r + 1)) t.pawn[WHITE][s] |= GenBits{1} << ((r + 1) * 8 + f + df);
            if (on_board(f + df, r - 1)) t.pawn[BLACK][s] |= GenBits{1} << ((r - 1) * 8 + f + df);
        }
        // Lines: even steps are straight, odd ones diagonal.
        for (int i = 0; i < 8; ++i) {
            GenBits passed = 0;
            for (int k = 1; on_board(f + k * KING_STEPS[i][0], r + k * KING_STEPS[i][1]); ++k) {
                const int to = (r + k * KING_STEPS[i][1]) * 8 + f + k * KING_STEPS[i][0];
                t.between[s][to] = passed;
                t.line[s][to] = static_cast<u8>(i % 2 == 0 ? ROOK : BISHOP);
                passed |= GenBits{1} << to;
            }
        }
    }
    return t;
}

// Forward step of a pawn of that colour.
constexpr int pawn_step(int colour) { return colour == WHITE ? 8 : -8; }
// Rank (0-7) of a pawn of that colour just after a double step.
constexpr int double_step_rank(int colour) { return colour == WHITE ? 3 : 4; }

bool slides(int type, u8 line) { return line && (type == QUEEN || type == line); }

// Whether a pawn of colour c stands beside square (same rank, next file).
bool pawn_beside(const GenMen& men, const GenPos& pos, int square, int c) {
    for (int i = 2; i < men.count; ++i) {
        if (men.colour[i] != c || men.type[i] != PAWN || pos.sq[i] == GEN_GONE) continue;
        const int s = pos.sq[i];
        if (gen_rank(s) == gen_rank(square) && (s == square + 1 || s == square - 1)) return true;
    }
    return false;
}

int man_at(const GenMen& men, const GenPos& pos, int square) {
    for (int i = 0; i < men.count; ++i)
        if (pos.sq[i] == square) return i;
    return -1;
}

// Destination squares of a non-pawn man without captures or with them:
// every square it attacks that is empty or (captures) holds an enemy man.
GenBits piece_targets(int type, int from, GenBits occ) {
    switch (type) {
    case KING:
        return GEN_ATTACKS.king[from];
    case KNIGHT:
        return GEN_ATTACKS.knight[from];
    default: {
        GenBits out = 0;
        for (int i = 0; i < 8; ++i) {
            const bool straight = i % 2 == 0;
            if ((type == ROOK && !straight) || (type == BISHOP && straight)) continue;
            int f = gen_file(from) + KING_STEPS[i][0], r = gen_rank(from) + KING_STEPS[i][1];
            for (; on_board(f, r); f += KING_STEPS[i][0], r += KING_STEPS[i][1]) {
                out |= gen_bit(r * 8 + f);
                if (occ & gen_bit(r * 8 + f)) break;
            }
        }
        return out;
    }
    }
}

// After the side to move's move: is its king safe?
bool king_safe(const GenMen& men, const GenPos& child, int mover) {
    return !gen_attacked(men, child, child.sq[mover], mover ^ 1, gen_occupancy(men, child));
}

// The ep square of a child after man moved from..to, or 0.
u8 child_ep(const GenMen& men, const GenPos& child, int man, int from, int to) {
    if (men.type[man] != PAWN || (to - from != 16 && from - to != 16)) return 0;
    if (!pawn_beside(men, child, to, men.colour[man] ^ 1)) return 0;
    return static_cast<u8>((from + to) / 2);
}

// Positions before pos that differ in their ep square: none, and each pawn of
// the side not to move in them (the side to move in pos) that may just have
// made a double step with an enemy pawn beside it.
int with_ep_variants(const GenMen& men, const GenPos& q, GenPos* out) {
    int n = 0;
    out[n++] = q;
    if (!men.en_passant) return n;
    const int last_mover = q.side ^ 1;
    const GenBits occ = gen_occupancy(men, q);
    for (int i = 2; i < men.count; ++i) {
        if (men.colour[i] != last_mover || men.type[i] != PAWN) continue;
        const int s = q.sq[i];
        if (gen_rank(s) != double_step_rank(last_mover)) continue;
        const int passed = s - pawn_step(last_mover), start = passed - pawn_step(last_mover);
        if (occ & (gen_bit(passed) | gen_bit(start))) continue;
        if (!pawn_beside(men, q, s, q.side)) continue;
        out[n] = q;
        out[n++].ep = static_cast<u8>(passed);
    }
    return n;
}

}  // namespace

const GenAttackTables GEN_ATTACKS = make_tables();

GenBits gen_occupancy(const GenMen& men, const GenPos& pos) {
    GenBits occ = 0;
    for (int i = 0; i < men.count; ++i)
        if (pos.sq[i] != GEN_GONE) occ |= gen_bit(pos.sq[i]);
    return occ;
}

bool gen_attacked(const GenMen& men, const GenPos& pos, int square, int by, GenBits occ) {
    for (int i = 0; i < men.count; ++i) {
        if (men.colour[i] != by || pos.sq[i] == GEN_GONE) continue;
        const int s = pos.sq[i];
        switch (men.type[i]) {
        case KING:
            if (GEN_ATTACKS.king[s] & gen_bit(square)) return true;
            break;
        case KNIGHT:
            if (GEN_ATTACKS.knight[s] & gen_bit(square)) return true;
            break;
        case PAWN:
            if (GEN_ATTACKS.pawn[by][s] & gen_bit(square)) return true;
            break;
        default:
            if (slides(men.type[i], GEN_ATTACKS.line[s][square]) && !(GEN_ATTACKS.between[s][square] & occ))
                return true;
        }
    }
    return false;
}

bool gen_in_check(const GenMen& men, const GenPos& pos, int colour) {
    return gen_attacked(men, pos, pos.sq[colour], colour ^ 1, gen_occupancy(men, pos));
}

bool gen_legal(const GenMen& men, const GenPos& pos) {
    GenBits occ = 0;
    for (int i = 0; i < men.count; ++i) {
        const int s = pos.sq[i];
        if (s >= 64 || (occ & gen_bit(s))) return false;
        if (men.type[i] == PAWN && (gen_rank(s) == 0 || gen_rank(s) == 7)) return false;
        occ |= gen_bit(s);
    }
    if (gen_attacked(men, pos, pos.sq[pos.side ^ 1], pos.side, occ)) return false;
    if (!pos.ep) return true;
    // The pawn that passed ep stands just beyond it, the squares it crossed
    // are empty, and a pawn of the side to move stands beside it.
    const int mover = pos.side ^ 1;
    const int pawn_square = pos.ep + pawn_step(mover), start = pos.ep - pawn_step(mover);
    if (gen_rank(pawn_square) != double_step_rank(mover)) return false;
    const int pawn = man_at(men, pos, pawn_square);
    if (pawn < 0 || men.type[pawn] != PAWN || men.colour[pawn] != mover) return false;
    if (occ & (gen_bit(pos.ep) | gen_bit(start))) return false;
    return pawn_beside(men, pos, pawn_square, pos.side);
}

int gen_moves(const GenMen& men, const GenPos& pos, GenMove* moves, GenPos* children) {
    const int side = pos.side;
    GenBits own = 0, enemy = 0;
    for (int i = 0; i < men.count; ++i)
        if (pos.sq[i] != GEN_GONE) (men.colour[i] == side ? own : enemy) |= gen_bit(pos.sq[i]);
    const GenBits occ = own | enemy;
    const int king = pos.sq[side];
    const bool in_check = gen_attacked(men, pos, king, side ^ 1, occ);
    int n = 0;
    auto add = [&](int man, int to, int captured, int promotion, u8 ep) {
        GenPos child = pos;
        child.sq[man] = static_cast<u8>(to);
        if (captured >= 0) child.sq[captured] = GEN_GONE;
        child.side = static_cast<u8>(side ^ 1);
        child.ep = 0;
        // Out of check, a man off every line through its king cannot uncover
        // it (an en-passant capture also empties the taken pawn's square).
        const bool may_uncover = men.type[man] == KING || in_check || GEN_ATTACKS.line[king][pos.sq[man]] ||
                                 (captured >= 0 && pos.sq[captured] != to);
        if (may_uncover && !king_safe(men, child, side)) return;
        child.ep = ep;
        moves[n] = {static_cast<u8>(man), static_cast<u8>(to), static_cast<u8>(captured < 0 ? GEN_GONE : captured),
                    static_cast<u8>(promotion)};
        children[n++] = child;
    };
    for (int i = 0; i < men.count; ++i) {
        if (men.colour[i] != side) continue;
        const int from = pos.sq[i];
        if (men.type[i] != PAWN) {
            GenBits targets = piece_targets(men.type[i], from, occ) & ~own;
            while (targets) {
                const int to = __builtin_ctzll(targets);
                targets &= targets - 1;
                add(i, to, (enemy & gen_bit(to)) ? man_at(men, pos, to) : -1, 0, 0);
            }
            continue;
        }
        const int step = pawn_step(side);
        const bool promotes = gen_rank(from + step) == (side == WHITE ? 7 : 0);
        auto pawn_move = [&](int to, int captured) {
            if (!promotes) {
                add(i, to, captured, 0, 0);
                return;
            }
            for (int type : {QUEEN, ROOK, BISHOP, KNIGHT}) add(i, to, captured, type, 0);
        };
        if (!(occ & gen_bit(from + step))) {
            pawn_move(from + step, -1);
            const int start_rank = side == WHITE ? 1 : 6;
            if (gen_rank(from) == start_rank && !(occ & gen_bit(from + 2 * step))) {
                GenPos after = pos;
                after.sq[i] = static_cast<u8>(from + 2 * step);
                add(i, from + 2 * step, -1, 0, child_ep(men, after, i, from, from + 2 * step));
            }
        }
        GenBits captures = GEN_ATTACKS.pawn[side][from];
        while (captures) {
            const int to = __builtin_ctzll(captures);
            captures &= captures - 1;
            if (enemy & gen_bit(to)) pawn_move(to, man_at(men, pos, to));
            else if (pos.ep && to == pos.ep) add(i, to, man_at(men, pos, to - step), 0, 0);
        }
    }
    return n;
}

int gen_unmoves(const GenMen& men, const GenPos& pos, GenPos* out) {
    const int mover = pos.side ^ 1;  // the side that made the move taken back
    const GenBits occ = gen_occupancy(men, pos);
    int n = 0;
    auto add = [&](int man, int from) {
        GenPos q = pos;
        q.sq[man] = static_cast<u8>(from);
        q.side = static_cast<u8>(mover);
        q.ep = 0;
        // The side not to move in q must not be in check there.
        if (gen_attacked(men, q, q.sq[pos.side], mover, occ ^ gen_bit(pos.sq[man]) ^ gen_bit(from))) return;
        n += with_ep_variants(men, q, out + n);
    };
    if (pos.ep) {
        // Only the double step that set the ep square leads here.
        const int pawn = man_at(men, pos, pos.ep + pawn_step(mover));
        add(pawn, pos.ep - pawn_step(mover));
        return n;
    }
    for (int i = 0; i < men.count; ++i) {
        if (men.colour[i] != mover) continue;
        const int to = pos.sq[i];
        if (men.type[i] != PAWN) {
            // Kings, knights and sliders move alike both ways.
            GenBits from = piece_targets(men.type[i], to, occ) & ~occ;
            while (from) {
                const int f = __builtin_ctzll(from);
                from &= from - 1;
                add(i, f);
            }
            continue;
        }
        const int step = pawn_step(mover), back = to - step;
        const int start_rank = mover == WHITE ? 1 : 6;
        if (occ & gen_bit(back)) continue;
        if (gen_rank(back) != (mover == WHITE ? 0 : 7)) add(i, back);
        // A double step that let a pawn beside it take en passant led to
        // the ep position, not to this one.
        if (gen_rank(back - step) == start_rank && gen_rank(to) == double_step_rank(mover) &&
            !(occ & gen_bit(back - step)) && !pawn_beside(men, pos, to, pos.side))
            add(i, back - step);
    }
    return n;
}
