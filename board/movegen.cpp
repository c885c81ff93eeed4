// Move generation from the attack maps: all moves, captures and checks for the
// quiescence search, check evasions, and the move tests around them (possible
// at all, gives check, uncovers check, free line, any legal move left).
#include <cassert>

#include "board/board.h"

namespace {

// First ordering scores the generators leave in the list.
constexpr int RECAPTURE_BONUS = 100;
constexpr int EN_PASSANT_SCORE = 128;
constexpr int QUEEN_PROMOTION_SCORE = 1056;       // full and evasion generators
constexpr int QUEEN_PROMOTION_TACTICAL = 1120;    // tactical generator
constexpr int SEVENTH_RANK_PUSH_SCORE = 1056;
constexpr int KNIGHT_PROMOTION_SCORE = -480;
constexpr int ROOK_PROMOTION_SCORE = -608;
constexpr int BISHOP_PROMOTION_SCORE = -832;

constexpr int pawn_step(int side) { return side == WHITE ? 8 : -8; }
constexpr int back_rank_base(int side) { return side == WHITE ? 0 : 56; }
constexpr int last_rank(int side) { return side == WHITE ? 7 : 0; }
constexpr int start_rank(int side) { return side == WHITE ? 1 : 6; }

inline bool empty(const Position& pos, int s) { return pos.piece_type[s] == NO_PIECE; }

inline void add(MoveEntry*& out, int from, int to, int kind, int score, u16 extra = 0) {
    out->move = static_cast<Move>(make_move(from, to, kind) | extra);
    out->score = static_cast<i16>(score);
    ++out;
}

// Promotion entries in the fixed order queen, knight, rook, bishop. An
// under-promotion needs room in its signature count field; rook and bishop
// only when the caller allows them.
void add_promotions(const Position& pos, int side, MoveEntry*& out, int from, int to,
                    int queen_score, bool queen_only, bool rook_and_bishop) {
    add(out, from, to, MOVE_PROMOTE_QUEEN, queen_score);
    if (queen_only) return;
    u32 sig = pos.material_signature[side];
    if (signature_knights(sig) < 3) add(out, from, to, MOVE_PROMOTE_KNIGHT, KNIGHT_PROMOTION_SCORE);
    if (!rook_and_bishop) return;
    if (signature_rooks(sig) < 3) add(out, from, to, MOVE_PROMOTE_ROOK, ROOK_PROMOTION_SCORE);
    if (signature_bishops(sig) < 3) add(out, from, to, MOVE_PROMOTE_BISHOP, BISHOP_PROMOTION_SCORE);
}

inline int victim_score(const Position& pos, int to) {
    return PIECE_VALUES[pos.piece_type[to]] + (to == pos.last_to_square ? RECAPTURE_BONUS : 0);
}

// Captures victim by victim (queen, rooks, bishops, knights, then slots 8-15),
// attackers from the highest slot; the king only onto undefended squares.
void generate_captures(const Position& pos, int side, MoveEntry*& out, int queen_base,
                       bool queen_only, bool rook_and_bishop) {
    const AttackEntry* own = pos.attack_maps[side];
    const AttackEntry* enemy = pos.attack_maps[side ^ 1];
    PieceSet victims = pos.pieces[side ^ 1] & ~1u;
    while (victims) {
        int vslot = set_lowest(victims);
        victims &= victims - 1;
        int v = pos.piece_square[side ^ 1][vslot];
        PieceSet attackers = own[v].direct & pos.pieces[side];
        if (enemy[v].weights) attackers &= ~1u;
        int score = victim_score(pos, v);
        while (attackers) {
            int aslot = set_highest(attackers);
            attackers ^= 1u << aslot;
            int a = pos.piece_square[side][aslot];
            if (pos.piece_type[a] == PAWN && (square_rank(v) == 0 || square_rank(v) == 7)) {
                int q = PIECE_VALUES[pos.piece_type[v]] + queen_base +
                        (v == pos.last_to_square ? RECAPTURE_BONUS : 0);
                add_promotions(pos, side, out, a, v, q, queen_only, rook_and_bishop);
            } else {
                add(out, a, v, MOVE_CAPTURE, score);
            }
        }
    }
}

void generate_en_passant(const Position& pos, int side, MoveEntry*& out) {
    if (!pos.ep_square) return;
    PieceSet pawns = pos.attack_maps[side][pos.ep_square].direct & pos.pawns[side] & pos.pieces[side];
    while (pawns) {
        int slot = set_highest(pawns);
        pawns ^= 1u << slot;
        add(out, pos.piece_square[side][slot], pos.ep_square, MOVE_EN_PASSANT, EN_PASSANT_SCORE);
    }
}

// Quiet moves of a slider: every empty square of each ray up to the first
// occupied one.
void add_slider_quiets(const Position& pos, int type, int from, MoveEntry*& out) {
    const RaySquare* r = ray_list(type, from);
    for (int i = 0; r[i].square != NO_SQUARE; ++i) {
        if (empty(pos, r[i].square)) add(out, from, r[i].square, MOVE_QUIET, 0);
        else i += r[i].skip;
    }
}

}  // namespace

// --- castling -------------------------------------------------------------------
namespace {

inline bool own_unmoved_rook(const Position& pos, int side, int s) {
    return s != NO_SQUARE && pos.piece_type[s] == ROOK && pos.piece_colour[s] == side &&
           pos.moved_count[s] == 0;
}

inline bool attacked_by(const Position& pos, int side, int s) {
    return pos.attack_maps[side][s].weights != 0;
}

// Chess960 square conditions of one wing, king on k, castling rook on r (both
// on the side's back rank, the rook on that wing's side of the king). A king in
// check may not castle: the king's own square is tested too, so that the full
// generator stays exact in check (the map cannot show attacks through the king).
bool chess960_path_clear(const Position& pos, int side, int k, int r, bool king_side) {
    int base = back_rank_base(side), enemy = side ^ 1;
    if (attacked_by(pos, enemy, k)) return false;
    auto free_square = [&](int s) {
        return (empty(pos, s) || s == r) && !attacked_by(pos, enemy, s);
    };
    if (king_side) {
        int g = base + 6;
        if (k < g) {
            for (int s = k + 1; s <= g; ++s)
                if (!free_square(s)) return false;
            return true;
        }
        return empty(pos, base + 5);  // king on g: the rook lands on f
    }
    int b = base + 1, c = base + 2, d = base + 3;
    if (k > c) {
        for (int s = k - 1; s >= c; --s)
            if (!free_square(s)) return false;
    } else if (k == c) {
        if (!empty(pos, d)) return false;
    } else {  // king on b, rook on a
        if (attacked_by(pos, enemy, c) || !empty(pos, c) || !empty(pos, d)) return false;
    }
    if (k > b && r == base && !empty(pos, b)) return false;
    return true;
}

// The castling rook square of a wing when its rook may castle: an unmoved own
// rook on the king's back rank on that wing's side. NO_SQUARE otherwise.
int chess960_rook(const Position& pos, int side, int k, bool king_side) {
    int r = CASTLING_ROOK_SQUARES[king_side ? side : 2 + side];
    int base = back_rank_base(side);
    if (r == NO_SQUARE || r < base || r >= base + 8 || k < base || k >= base + 8) return NO_SQUARE;
    if (king_side ? r <= k : r >= k) return NO_SQUARE;
    return own_unmoved_rook(pos, side, r) ? r : NO_SQUARE;
}

// Standard castling is played only by a king on e1/e8 with a rook in the
// corner; set-up may grant rights to a king elsewhere, and the rook squares
// from + 3 and from - 4 would then leave the back rank or the board.
bool standard_castle_ok(const Position& pos, int side, int from, bool king_side) {
    int enemy = side ^ 1;
    if (from != back_rank_base(side) + 4) return false;
    if (king_side)
        return empty(pos, from + 1) && empty(pos, from + 2) && own_unmoved_rook(pos, side, from + 3) &&
               !attacked_by(pos, enemy, from) && !attacked_by(pos, enemy, from + 1) &&
               !attacked_by(pos, enemy, from + 2);
    return empty(pos, from - 1) && empty(pos, from - 2) && empty(pos, from - 3) &&
           own_unmoved_rook(pos, side, from - 4) && !attacked_by(pos, enemy, from) &&
           !attacked_by(pos, enemy, from - 1) && !attacked_by(pos, enemy, from - 2);
}

// Castling moves of the side's king (kind 1): standard king two squares to the
// side, Chess960 king square to rook square. Returns how many were written.
void generate_castling(const Position& pos, int side, MoveEntry*& out) {
    int k = pos.king_square(side);
    if (pos.moved_count[k] != 0) return;
    if (!chess960_castling()) {
        if (standard_castle_ok(pos, side, k, true)) add(out, k, k + 2, MOVE_CASTLE, 0);
        if (standard_castle_ok(pos, side, k, false)) add(out, k, k - 2, MOVE_CASTLE, 0);
        return;
    }
    for (bool king_side : {true, false}) {
        int r = chess960_rook(pos, side, k, king_side);
        if (r != NO_SQUARE && chess960_path_clear(pos, side, k, r, king_side))
            add(out, k, r, MOVE_CASTLE, 0);
    }
}

}  // namespace

// --- pins and lines ---------------------------------------------------------------
namespace {

// Walks from `from` in direction d and returns the first occupied square, or
// NO_SQUARE at the edge.
inline int first_piece(const Position& pos, int from, int d) {
    int s = DIRECTION_STEP[d][from];
    while (s != NO_SQUARE && empty(pos, s)) s = DIRECTION_STEP[d][s];
    return s;
}

// Pin test of the evasion generator: the piece on q stands on a line from its
// king with nothing in between, and an enemy slider of that line's kind
// attacks q directly from the far side.
bool pinned(const Position& pos, int side, int q) {
    int k = pos.king_square(side);
    int to_king = SQUARE_DIRECTION[k][q];
    if (to_king >= 8) return false;
    int enemy = side ^ 1;
    PieceSet sliders = pos.attack_maps[enemy][q].direct & pos.direction_attackers(to_king)[enemy] &
                       pos.pieces[enemy];
    bool from_far_side = false;
    while (sliders) {
        int slot = set_highest(sliders);
        sliders ^= 1u << slot;
        if (SQUARE_DIRECTION[q][pos.piece_square[enemy][slot]] == to_king) from_far_side = true;
    }
    return from_far_side && first_piece(pos, q, to_king) == k;
}

// With squares v1 and v2 emptied and square `block` occupied, 1 when an enemy
// slider reaches `target` along the line through v1 or v2. Exact for a side
// not in check: only lines through vacated squares can open.
bool line_opens(const Position& pos, int side, int target, int v1, int v2, int block) {
    for (int v : {v1, v2}) {
        if (v == NO_SQUARE || v == target) continue;
        int d = SQUARE_DIRECTION[v][target];
        if (d >= 8) continue;
        for (int s = DIRECTION_STEP[d][target]; s != NO_SQUARE; s = DIRECTION_STEP[d][s]) {
            if (s == block) break;
            if (s == v1 || s == v2 || empty(pos, s)) continue;
            if (pos.piece_colour[s] != side && (TYPE_BIT[pos.piece_type[s]] & LINE_MOVERS[d]))
                return true;
            break;
        }
    }
    return false;
}

}  // namespace

// --- the generators -----------------------------------------------------------------
namespace {

void check_list_start(const SearchTree& tree, int search_ply) {
    // Each ply's list starts within search_ply full lists of the store, so a
    // list of at most MAX_MOVES ends inside it.
    assert(search_ply >= 0 && search_ply < MAX_PLY);
    assert(tree.movelist_index[search_ply] <= search_ply * MAX_MOVES);
    (void)tree;
    (void)search_ply;
}

int finish_list(SearchTree& tree, int search_ply, MoveEntry* out) {
    MoveEntry* first = tree.movelist(search_ply);
    int count = static_cast<int>(out - first);
    assert(count <= MAX_MOVES);
    tree.set_movelist_end(search_ply, out);
    return count;
}

}  // namespace

int movegen_all(SearchTree& tree, int side, int search_ply, int flags) {
    check_list_start(tree, search_ply);
    Position& pos = tree.position;
    MoveEntry* first = tree.movelist(search_ply);
    MoveEntry* out = first;
    bool rook_and_bishop = flags == 0;

    generate_captures(pos, side, out, QUEEN_PROMOTION_SCORE, false, rook_and_bishop);
    generate_en_passant(pos, side, out);

    const AttackEntry* enemy = pos.attack_maps[side ^ 1];
    int step = pawn_step(side);
    PieceSet own = pos.pieces[side];
    while (own) {
        int slot = set_highest(own);
        own ^= 1u << slot;
        int from = pos.piece_square[side][slot];
        int type = pos.piece_type[from];
        switch (type) {
            case PAWN: {
                int ahead = from + step;
                if (!empty(pos, ahead)) break;
                if (square_rank(ahead) == last_rank(side)) {
                    add_promotions(pos, side, out, from, ahead, QUEEN_PROMOTION_SCORE, false,
                                   rook_and_bishop);
                    break;
                }
                add(out, from, ahead, MOVE_QUIET, 0);
                if (square_rank(from) == start_rank(side) && empty(pos, ahead + step))
                    add(out, from, ahead + step, MOVE_QUIET, 0);
                break;
            }
            case KNIGHT:
                for (const RaySquare* r = ray_list(KNIGHT, from); r->square != NO_SQUARE; ++r)
                    if (empty(pos, r->square)) add(out, from, r->square, MOVE_QUIET, 0);
                break;
            case BISHOP:
            case ROOK:
            case QUEEN: add_slider_quiets(pos, type, from, out); break;
            case KING:
                for (const RaySquare* r = ray_list(KING, from); r->square != NO_SQUARE; ++r)
                    if (empty(pos, r->square) && enemy[r->square].weights == 0)
                        add(out, from, r->square, MOVE_QUIET, 0);
                generate_castling(pos, side, out);
                break;
            default: break;
        }
    }

    return finish_list(tree, search_ply, out);
}

namespace {

// Moves of an own piece on q that uncover the check of a slider behind it on
// the line d from the enemy king k (discovered checks, no check bit: the
// ordering pass finds them). Targets from which the piece itself would have a
// clear line to the king are direct checks left to the other steps.
void add_discovered_checks(const Position& pos, int side, int q, int k, int d, MoveEntry*& out) {
    int type = pos.piece_type[q];
    int step = pawn_step(side);
    auto on_line = [&](int t) {
        int dt = SQUARE_DIRECTION[t][k];
        return dt == d;
    };
    switch (type) {
        case PAWN: {
            if (d == 1 || d == 3) return;  // a push stays on the king's file
            int ahead = q + step;
            if (!empty(pos, ahead) || square_rank(ahead) == last_rank(side)) return;
            add(out, q, ahead, MOVE_QUIET, 0);
            if (square_rank(q) == start_rank(side) && empty(pos, ahead + step))
                add(out, q, ahead + step, MOVE_QUIET, 0);
            return;
        }
        case KNIGHT:
            for (const RaySquare* r = ray_list(KNIGHT, q); r->square != NO_SQUARE; ++r)
                if (empty(pos, r->square) && !board_ray_clear(pos, KNIGHT, r->square, k))
                    add(out, q, r->square, MOVE_QUIET, 0);
            return;
        case KING:
            for (const RaySquare* r = ray_list(KING, q); r->square != NO_SQUARE; ++r)
                if (empty(pos, r->square) && !on_line(r->square) &&
                    pos.attack_maps[side ^ 1][r->square].weights == 0)
                    add(out, q, r->square, MOVE_QUIET, 0);
            return;
        default: {
            const RaySquare* r = ray_list(type, q);
            for (int i = 0; r[i].square != NO_SQUARE; ++i) {
                int t = r[i].square;
                if (!empty(pos, t)) {
                    i += r[i].skip;
                    continue;
                }
                if (!on_line(t) && !board_ray_clear(pos, type, t, k)) add(out, q, t, MOVE_QUIET, 0);
            }
            return;
        }
    }
}

// Quiet checks along the lines of the enemy king: direct checks of sliders of
// the line's kind onto its empty squares, and discovered checks by an own piece
// at its end with an unhanging slider of that kind behind it.
void add_line_checks(const Position& pos, int side, int first_dir, int last_dir,
                     const PieceSet* line_sliders, MoveEntry*& out) {
    int k = pos.king_square(side ^ 1);
    const AttackEntry* own = pos.attack_maps[side];
    PieceSet live = pos.pieces[side];
    for (int d = first_dir; d <= last_dir; ++d) {
        int s = DIRECTION_STEP[d][k];
        for (; s != NO_SQUARE && empty(pos, s); s = DIRECTION_STEP[d][s]) {
            PieceSet movers = own[s].direct & line_sliders[side] & live;
            while (movers) {
                int slot = set_highest(movers);
                movers ^= 1u << slot;
                add(out, pos.piece_square[side][slot], s, MOVE_QUIET, 0, MOVE_CHECK_BIT);
            }
        }
        if (s == NO_SQUARE || pos.piece_colour[s] != side) continue;
        PieceSet behind = own[s].direct & line_sliders[side] & live;
        bool uncovers = false;
        while (behind) {
            int slot = set_highest(behind);
            behind ^= 1u << slot;
            int b = pos.piece_square[side][slot];
            if (SQUARE_DIRECTION[s][b] == OPPOSITE_DIRECTION[d] && pos.hanging_value[b] == 0)
                uncovers = true;
        }
        if (uncovers) add_discovered_checks(pos, side, s, k, d, out);
    }
}

void add_quiet_checks(const Position& pos, int side, MoveEntry*& out) {
    int k = pos.king_square(side ^ 1);
    u32 sig = pos.material_signature[side];
    const AttackEntry* own = pos.attack_maps[side];
    if (signature_bishops(sig) || signature_queens(sig))
        add_line_checks(pos, side, 4, 7, pos.diagonal_sliders, out);
    if (signature_rooks(sig) || signature_queens(sig))
        add_line_checks(pos, side, 0, 3, pos.orthogonal_sliders, out);
    if (signature_knights(sig)) {
        for (const RaySquare* r = ray_list(KNIGHT, k); r->square != NO_SQUARE; ++r) {
            int s = r->square;
            if (!empty(pos, s)) continue;
            PieceSet knights = own[s].direct & pos.knights[side] & pos.pieces[side];
            while (knights) {
                int slot = set_highest(knights);
                knights ^= 1u << slot;
                add(out, pos.piece_square[side][slot], s, MOVE_QUIET, 0, MOVE_CHECK_BIT);
            }
        }
    }
    // Pawn checks: pushes onto the two squares diagonally in front of the king.
    int kf = square_file(k);
    if ((pos.pawn_file(side, kf - 1) | pos.pawn_file(side, kf + 1)) == 0) return;
    int back = side == WHITE ? 3 : 1;  // direction of a step back toward the side's own rank
    bool double_steps = square_rank(k) == (side == WHITE ? 4 : 3);
    for (int d = PAWN_DIRECTION[side]; d <= PAWN_DIRECTION[side] + 1; ++d) {
        int s = DIRECTION_STEP[OPPOSITE_DIRECTION[d]][k];
        if (s == NO_SQUARE || !empty(pos, s)) continue;
        int behind = DIRECTION_STEP[back][s];
        if (behind == NO_SQUARE) continue;
        if (pos.piece_type[behind] == PAWN && pos.piece_colour[behind] == side) {
            add(out, behind, s, MOVE_QUIET, 0, MOVE_CHECK_BIT);
        } else if (double_steps && empty(pos, behind)) {
            int from = DIRECTION_STEP[back][behind];
            if (from != NO_SQUARE && pos.piece_type[from] == PAWN && pos.piece_colour[from] == side &&
                square_rank(from) == start_rank(side))
                add(out, from, s, MOVE_QUIET, 0, MOVE_CHECK_BIT);
        }
    }
}

}  // namespace

int movegen_tactical(SearchTree& tree, int side, int search_ply, int kind) {
    check_list_start(tree, search_ply);
    Position& pos = tree.position;
    MoveEntry* first = tree.movelist(search_ply);
    MoveEntry* out = first;
    int step = pawn_step(side);

    // Step 1: pushes from the two ranks before promotion.
    int seventh = PROMOTION_RANK[side];
    int sixth = seventh - (side == WHITE ? 1 : -1);
    for (int rank : {seventh, sixth}) {
        if (rank == sixth && kind != 6) break;
        PieceSet pawns = pos.pawns_by_rank[side][rank] & pos.pieces[side];
        while (pawns) {
            int slot = set_highest(pawns);  // pawns stand in slots 8-15
            pawns ^= 1u << slot;
            int from = pos.piece_square[side][slot];
            int ahead = from + step;
            if (!empty(pos, ahead)) continue;
            if (rank == seventh) {
                add(out, from, ahead, MOVE_PROMOTE_QUEEN, QUEEN_PROMOTION_TACTICAL);
                continue;
            }
            int beyond = ahead + step;
            bool target = false;
            for (int d = PAWN_DIRECTION[side]; d <= PAWN_DIRECTION[side] + 1; ++d) {
                int a = DIRECTION_STEP[d][ahead];
                if (a != NO_SQUARE && pos.piece_colour[a] == (side ^ 1)) target = true;
            }
            if (!empty(pos, beyond) && !target) continue;
            Move push = make_move(from, ahead);
            if (movegen_gives_check(pos, push, side)) continue;  // found with the checks
            add(out, from, ahead, MOVE_QUIET, SEVENTH_RANK_PUSH_SCORE);
        }
    }
    // Steps 2 and 3: captures (queen promotions only) and en passant.
    generate_captures(pos, side, out, QUEEN_PROMOTION_TACTICAL, true, false);
    generate_en_passant(pos, side, out);
    // Step 4: quiet checks.
    if (kind & 2) add_quiet_checks(pos, side, out);

    return finish_list(tree, search_ply, out);
}

int movegen_evasions(SearchTree& tree, int side, int search_ply, int flags, u32* info) {
    check_list_start(tree, search_ply);
    Position& pos = tree.position;
    MoveEntry* first = tree.movelist(search_ply);
    MoveEntry* out = first;
    int enemy = side ^ 1;
    const AttackEntry* own_map = pos.attack_maps[side];
    const AttackEntry* enemy_map = pos.attack_maps[enemy];
    int k = pos.king_square(side);
    bool rook_and_bishop = flags == 0;

    // Step 1: the checkers, and the king steps their lines forbid.
    *info = 0;
    PieceSet checkers = enemy_map[k].direct;
    u32 forbidden = 0;  // bit per direction 0-7
    int checker = NO_SQUARE;
    if ((enemy_map[k].weights & 0xff) < 2) {
        if (checkers) checker = pos.piece_square[enemy][set_highest(checkers)];
    } else {
        PieceSet sliders = checkers & pos.sliders[enemy];
        while (sliders) {
            int slot = set_highest(sliders);
            sliders ^= 1u << slot;
            int s = pos.piece_square[enemy][slot];
            int d = SQUARE_DIRECTION[k][s];  // slider toward king: beyond the king is away
            forbidden |= 1u << d;
            if (KING_DISTANCE[s][k] > 1) forbidden |= 1u << OPPOSITE_DIRECTION[d];
            checker = s;
            *info = s != pos.last_to_square ? EVASION_SLIDER_NOT_LAST : 0;
        }
    }
    if (checkers & (checkers - 1)) *info |= EVASION_DOUBLE_CHECK;

    // Step 2: king moves.
    for (int d = 0; d < 8; ++d) {
        if (forbidden & (1u << d)) continue;
        int t = DIRECTION_STEP[d][k];
        if (t == NO_SQUARE || pos.piece_colour[t] == side || enemy_map[t].weights) continue;
        if (empty(pos, t)) add(out, k, t, MOVE_QUIET, 0);
        else add(out, k, t, MOVE_CAPTURE, victim_score(pos, t));
        ++*info;
    }

    // Step 3: in double check only the king moves.
    if (!(*info & EVASION_DOUBLE_CHECK) && checker != NO_SQUARE) {
        int step = pawn_step(side);
        // Step 4: en passant of a checking pawn.
        if (pos.piece_type[checker] == PAWN && pos.ep_square && pos.ep_square == checker + step) {
            PieceSet pawns = own_map[pos.ep_square].direct & pos.pawns[side] & pos.pieces[side];
            while (pawns) {
                int slot = set_highest(pawns);
                pawns ^= 1u << slot;
                int p = pos.piece_square[side][slot];
                if (!pinned(pos, side, p)) add(out, p, pos.ep_square, MOVE_EN_PASSANT, EN_PASSANT_SCORE);
            }
        }
        // Step 5: capture the checker or block its line.
        int toward_king = SQUARE_DIRECTION[k][checker];
        for (int b = checker; b != k && b != NO_SQUARE; b = DIRECTION_STEP[toward_king][b]) {
            bool occupied = !empty(pos, b);
            PieceSet movers = own_map[b].direct & pos.pieces[side] & ~1u;
            while (movers) {
                int slot = set_highest(movers);
                movers ^= 1u << slot;
                int from = pos.piece_square[side][slot];
                bool pawn = pos.piece_type[from] == PAWN;
                if (pawn && !occupied) continue;
                if (pinned(pos, side, from)) continue;
                if (pawn && square_rank(from) == PROMOTION_RANK[side]) {
                    int q = PIECE_VALUES[pos.piece_type[b]] + QUEEN_PROMOTION_SCORE +
                            (b == pos.last_to_square ? RECAPTURE_BONUS : 0);
                    add_promotions(pos, side, out, from, b, q, false, rook_and_bishop);
                } else if (occupied) {
                    add(out, from, b, MOVE_CAPTURE, victim_score(pos, b));
                } else {
                    add(out, from, b, MOVE_QUIET, 0);
                }
            }
            if (occupied) continue;
            int behind = b - step;
            if (behind < 0 || behind > 63) continue;
            if (pos.piece_type[behind] == PAWN && pos.piece_colour[behind] == side) {
                if (pinned(pos, side, behind)) continue;
                if (square_rank(behind) == PROMOTION_RANK[side])
                    add_promotions(pos, side, out, behind, b, QUEEN_PROMOTION_SCORE, false,
                                   rook_and_bishop);
                else
                    add(out, behind, b, MOVE_QUIET, 0);
            } else if (empty(pos, behind) && square_rank(b) == (side == WHITE ? 3 : 4)) {
                int from = behind - step;
                if (pos.piece_type[from] == PAWN && pos.piece_colour[from] == side &&
                    !pinned(pos, side, from))
                    add(out, from, b, MOVE_QUIET, 0);
            }
        }
    }

    return finish_list(tree, search_ply, out);
}

// --- move tests -----------------------------------------------------------------------

int movegen_is_pseudo_legal(const Position& pos, int side, Move* move) {
    Move m = *move;
    int from = move_from(m), to = move_to(m);
    int given = move_kind(m);
    int promotion = move_is_promotion(m) ? given : 0;
    u16 check = m & MOVE_CHECK_BIT;
    if (side != static_cast<int>(pos.side_to_move) || from == to) return 0;
    if (pos.piece_colour[from] != side) return 0;
    int type = pos.piece_type[from];
    int enemy = side ^ 1;
    const AttackEntry* own = pos.attack_maps[side];
    const AttackEntry* enemy_map = pos.attack_maps[enemy];
    bool chess960 = chess960_castling();
    int kind = -1;

    if (pos.piece_colour[to] == side) {
        // Only a Chess960 castling move lands on an own piece: the king onto the
        // unmoved castling rook of the wing, not out of check.
        if (!chess960 || type != KING || pos.piece_type[to] != ROOK) return 0;
        bool king_side = to > from;
        if (chess960_rook(pos, side, from, king_side) != to || pos.moved_count[from] != 0 ||
            enemy_map[from].weights != 0 || !chess960_path_clear(pos, side, from, to, king_side))
            return 0;
        kind = MOVE_CASTLE;
    } else if (promotion && type != PAWN) {
        return 0;
    } else if (type == PAWN) {
        int step = pawn_step(side);
        bool reaches_last = square_rank(to) == last_rank(side);
        if (promotion && !reaches_last) return 0;
        int df = square_file(to) - square_file(from);
        int on_last = promotion ? promotion : MOVE_PROMOTE_QUEEN;  // kind on the last rank
        if (df == 0) {
            if (!empty(pos, to)) return 0;
            if (to == from + step) kind = reaches_last ? on_last : MOVE_QUIET;
            else if (to == from + 2 * step && square_rank(from) == start_rank(side) &&
                     empty(pos, from + step))
                kind = MOVE_QUIET;
            else return 0;
        } else if ((df == 1 || df == -1) && to == from + step + df) {
            if (pos.piece_colour[to] == enemy)
                kind = reaches_last ? on_last : MOVE_CAPTURE;
            else if (pos.ep_square && to == pos.ep_square)
                kind = MOVE_EN_PASSANT;
            else return 0;
        } else {
            return 0;
        }
    } else if (type == KING) {
        if (own[to].weights & 1) {
            if (enemy_map[to].weights) return 0;
            kind = empty(pos, to) ? MOVE_QUIET : MOVE_CAPTURE;
        } else {
            // Castling by the king's move: standard rules only, from e1/e8 two
            // squares along the back rank.
            if (chess960 || pos.moved_count[from] != 0) return 0;
            if (to != from + 2 && to != from - 2) return 0;
            if (!standard_castle_ok(pos, side, from, to > from)) return 0;
            kind = MOVE_CASTLE;
        }
    } else if (type >= KNIGHT && type <= QUEEN) {
        if (!(own[to].direct & pos.slot_bit[from])) return 0;
        kind = empty(pos, to) ? MOVE_QUIET : MOVE_CAPTURE;
    } else {
        return 0;
    }
    *move = static_cast<Move>(make_move(from, to, kind) | check);
    return 1;
}

int movegen_gives_check(const Position& pos, Move m, int side) {
    int from = move_from(m), to = move_to(m), kind = move_kind(m);
    int k = pos.king_square(side ^ 1);
    int dt = SQUARE_DIRECTION[k][to];    // from the to-square toward the king
    int df = SQUARE_DIRECTION[k][from];  // from the from-square toward the king
    int moving = pos.piece_type[from];
    bool promotion = move_is_promotion(m);
    int checking = promotion ? PROMOTION_PIECE[kind] : moving;

    if (dt < NO_DIRECTION) {
        // Capture bit (capture, en passant) or a promotion: the move may leave the line.
        if (!(kind & 4) && !promotion && dt == df) return 0;
        if (checking == PAWN) {
            bool forward = side == WHITE ? (dt == 4 || dt == 5) : (dt == 6 || dt == 7);
            if (forward && KING_DISTANCE[to][k] == 1) return 1;
        } else if (TYPE_BIT[checking] & LINE_MOVERS[dt]) {
            for (int s = DIRECTION_STEP[dt][to]; s != NO_SQUARE; s = DIRECTION_STEP[dt][s]) {
                if (s == k) return dt * 8 + checking;
                if (s != from && !empty(pos, s)) break;
                if (dt >= 8) break;
            }
        }
    }
    if (df < 8 && df != dt && !(DIRECTION_CLASS[df] & SLIDE_MASK[moving]) &&
        (pos.attack_maps[side][from].weights & DIRECTION_ATTACKER_MASK[df])) {
        PieceSet sliders = pos.attack_maps[side][from].direct & pos.direction_attackers(df)[side] &
                           pos.pieces[side];
        while (sliders) {
            int slot = set_highest(sliders);
            sliders ^= 1u << slot;
            int s = pos.piece_square[side][slot];
            if (SQUARE_DIRECTION[from][s] == df && first_piece(pos, from, df) == k)
                return df * 8 + pos.piece_type[s];
        }
    }
    return 0;
}

int movegen_discovers_check(const Position& pos, int side, int square) {
    int k = pos.king_square(side ^ 1);
    int d = SQUARE_DIRECTION[k][square];
    if (d >= 8) return 0;
    const AttackEntry& e = pos.attack_maps[side][square];
    if (!(e.weights & DIRECTION_ATTACKER_MASK[d])) return 0;
    PieceSet sliders = e.direct & pos.direction_attackers(d)[side] & pos.pieces[side];
    while (sliders) {
        int slot = set_highest(sliders);
        sliders ^= 1u << slot;
        if (SQUARE_DIRECTION[square][pos.piece_square[side][slot]] == d)
            return first_piece(pos, square, d) == k ? 1 : 0;
    }
    return 0;
}

int board_ray_clear(const Position& pos, int type, int from, int to) {
    int d = SQUARE_DIRECTION[to][from];
    if (d >= NO_DIRECTION || from == to || !(TYPE_BIT[type] & LINE_MOVERS[d])) return 0;
    for (int s = DIRECTION_STEP[d][from]; s != NO_SQUARE; s = DIRECTION_STEP[d][s]) {
        if (s == to) return 1;
        if (!empty(pos, s) || d >= 8) return 0;
    }
    return 0;
}

// Exact for a side that is not in check: a piece other than the king can only
// make a move illegal by opening a line to its own king through the squares it
// (and a pawn taken en passant) leaves.
int movegen_no_legal_move(Position& pos, int side) {
    int enemy = side ^ 1;
    int k = pos.king_square(side);
    const AttackEntry* enemy_map = pos.attack_maps[enemy];
    int step = pawn_step(side);
    PieceSet own = pos.pieces[side];
    while (own) {
        int slot = set_highest(own);
        own ^= 1u << slot;
        int q = pos.piece_square[side][slot];
        int type = pos.piece_type[q];
        if (type == PAWN) {
            int ahead = q + step;
            if (empty(pos, ahead) && !line_opens(pos, side, k, q, NO_SQUARE, ahead)) return 0;
            for (int d = PAWN_DIRECTION[side]; d <= PAWN_DIRECTION[side] + 1; ++d) {
                int t = DIRECTION_STEP[d][q];
                if (t == NO_SQUARE) continue;
                if (pos.piece_colour[t] == enemy && !line_opens(pos, side, k, q, NO_SQUARE, t)) return 0;
                if (pos.ep_square && t == pos.ep_square &&
                    !line_opens(pos, side, k, q, t - step, t))
                    return 0;
            }
        } else if (type == KING) {
            for (const RaySquare* r = ray_list(KING, q); r->square != NO_SQUARE; ++r)
                if (pos.piece_colour[r->square] != side && enemy_map[r->square].weights == 0) return 0;
        } else {
            // A piece that opens a line by leaving its square may only move
            // along that line, which a slider of the line's kind always can
            // (it can take the pinner).
            if (line_opens(pos, side, k, q, NO_SQUARE, NO_SQUARE)) {
                int d = SQUARE_DIRECTION[q][k];
                if (TYPE_BIT[type] & LINE_MOVERS[d]) return 0;
                continue;
            }
            for (const RaySquare* r = ray_list(type, q); r->square != NO_SQUARE; r += r->skip + 1)
                if (pos.piece_colour[r->square] != side) return 0;
        }
    }
    // Castling can be the only move: a Chess960 king on g1 whose rook goes to f1.
    MoveEntry castles[2];
    MoveEntry* end = castles;
    generate_castling(pos, side, end);
    for (MoveEntry* c = castles; c != end; ++c) {
        int from = move_from(c->move), to = move_to(c->move);
        int king_to = from, rook_to = from, rook_from = NO_SQUARE;
        if (chess960_castling()) {
            int base = back_rank_base(side);
            king_to = base + (to > from ? 6 : 2);
            rook_to = base + (to > from ? 5 : 3);
            rook_from = to;
        } else {
            king_to = to;
            rook_from = to > from ? from + 3 : from - 4;
            rook_to = to > from ? from + 1 : from - 1;
        }
        if (!line_opens(pos, side, king_to, from, rook_from, rook_to)) return 0;
    }
    return 1;
}
