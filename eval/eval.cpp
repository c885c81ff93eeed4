// The evaluation driver: the shortcuts (stalemate, tablebases, cache, material
// classes), then the lazy estimate or the full evaluation, the endgame scaling,
// and the result in the top UndoRecord and the cache. Also the globals the
// search sets for the evaluation.
#include <algorithm>
#include <atomic>
#include <bit>

#include "board/board.h"
#include "eval/cache.h"
#include "eval/driver.h"
#include "eval/eval.h"
#include "eval/settings.h"
#include "tablebase/tablebase.h"

i32 DrawScore[2] = {0, 0};
i32 RootMaterial[2] = {0, 0};
u8 SwindleActive = 0;
u8 SearchTablebaseMen = 0;
StyleShiftWords StyleShifts = {{6, 6}, {5, 5}};
u8 StyleSide = 0;
i32 LazyMarginMax[2] = {100, 100};
i32 LazyMarginMin[2] = {-100, -100};

void eval_begin_search(const Position& root, int side, i32 draw_word, u8 tablebase_men, u32 style) {
    const int opp = side ^ 1;
    DrawScore[side] = -draw_word;
    DrawScore[opp] = draw_word;
    SearchTablebaseMen = tablebase_men;
    RootMaterial[WHITE] = root.material[WHITE];
    RootMaterial[BLACK] = root.material[BLACK];
    StyleShifts = {{6, 6}, {5, 5}};
    StyleSide = 0;
    // Aggressive (1) spares the root side's pieces, Solid (2) the opponent's.
    int spared = style == 1 ? side : style == 2 ? opp : -1;
    if (spared >= 0) {
        StyleSide = static_cast<u8>(spared + 1);
        StyleShifts.threat[spared] = 6;
        StyleShifts.hanging[spared] = 7;
    }
}

void eval_reset_lazy_margins() {
    for (int s = 0; s < 2; ++s) {
        LazyMarginMin[s] = -100;
        LazyMarginMax[s] = 100;
    }
}

void eval_set_swindle(bool active) { SwindleActive = active ? 1 : 0; }
void eval_drop_tablebases() { SearchTablebaseMen = 0; }

namespace {

constexpr int TEMPO = 8;  // for the side to move
// Scales are in sixteenths.
constexpr int FULL_SCALE = 16;
constexpr int CANNOT_WIN_SCALE = 8;
constexpr int CANNOT_WIN_SCALE_FLOOR = 5;  // a scale below this is left alone
constexpr int PAWNLESS_EQUAL_SCALE = 4;
// Pawnless correction: base, material the stronger side needs, king-distance weight.
constexpr int PAWNLESS_BASE = 100;
constexpr int PAWNLESS_MATERIAL = 416;
constexpr int PAWNLESS_KING_DISTANCE = 16;
constexpr int LAZY_BASE = 16;
constexpr int TABLEBASE_MIN_MEN = 3;
// Most pawns and no pieces: the upper half of the signature at most this.
constexpr u32 STALEMATE_SIGNATURE_MAX = 5;
// Signature bits of two or more rooks (bit 1 of the rook count) or queens.
constexpr u32 MANY_MAJORS_BITS = (2u << 24) | (2u << 26);
constexpr u32 SIGNATURE_PAWN_BITS = 0xf0000;
// Weight-word bits of bishops, rooks and queens (the king's unit left out).
constexpr u16 SLIDER_WEIGHT_BITS = 0xfe;

// The side to move is probably stalemated: every king square is attacked and no
// pawn can move. A side with pieces is never tested.
bool stalemate_likely(const Position* pos, int side) {
    const int opp = side ^ 1;
    if ((pos->material_signature[side] >> 16) > STALEMATE_SIGNATURE_MAX) return false;
    const AttackEntry* enemy = pos->attack_maps[opp];
    for (const RaySquare* r = ray_list(KING, pos->king_square(side)); r->square != NO_SQUARE; ++r)
        if (enemy[r->square].weights == 0) return false;
    const int forward = side == WHITE ? 1 : 3;  // +8 or -8
    PieceSet pawns = pos->pawns[side] & pos->pieces[side];
    while (pawns) {
        int slot = set_highest(pawns);
        pawns ^= 1u << slot;
        int sq = pos->piece_square[side][slot];
        int ahead = DIRECTION_STEP[forward][sq];
        if (ahead != NO_SQUARE && pos->piece_type[ahead] == NO_PIECE) return false;
        for (int d = PAWN_DIRECTION[side]; d <= PAWN_DIRECTION[side] + 1; ++d) {
            int target = DIRECTION_STEP[d][sq];
            if (target == NO_SQUARE) continue;
            if (pos->piece_colour[target] == opp) return false;
            if (pos->ep_square != 0 && target == pos->ep_square) return false;
        }
    }
    return true;
}

// A drawn result still prefers the side with more material, by whole pawns.
int draw_score(const Position* pos, int side) {
    return DrawScore[side] + ((pos->material[side] - pos->material[side ^ 1]) >> 7);
}

// The side to move's king is attacked along a line: the square behind it on
// that line counts as attacked by the slider too, for the one evaluation.
struct KingLineExtension {
    int count;
    u8 square[16];
    u8 slot[16];
    u16 weight[16];
};

void king_lines_extend(Position* pos, int side, KingLineExtension* x) {
    x->count = 0;
    const int opp = side ^ 1;
    const int king = pos->king_square(side);
    AttackEntry* enemy = pos->attack_maps[opp];
    if ((enemy[king].weights & SLIDER_WEIGHT_BITS) == 0) return;
    PieceSet sliders = enemy[king].direct & pos->sliders[opp];
    while (sliders) {
        int slot = set_highest(sliders);
        sliders ^= 1u << slot;
        int from = pos->piece_square[opp][slot];
        int beyond = DIRECTION_STEP[SQUARE_DIRECTION[king][from]][king];
        if (beyond == NO_SQUARE) continue;
        u16 w = ATTACK_WEIGHTS[pos->piece_type[from]];
        AttackEntry& e = enemy[beyond];
        e.weights = static_cast<u16>(e.weights + w);
        e.direct = static_cast<u16>(e.direct | (1u << slot));
        e.count = static_cast<u8>(e.count + 1);
        x->square[x->count] = static_cast<u8>(beyond);
        x->slot[x->count] = static_cast<u8>(slot);
        x->weight[x->count] = w;
        ++x->count;
    }
}

void king_lines_retract(Position* pos, int side, const KingLineExtension* x) {
    AttackEntry* enemy = pos->attack_maps[side ^ 1];
    for (int i = x->count - 1; i >= 0; --i) {
        AttackEntry& e = enemy[x->square[i]];
        e.weights = static_cast<u16>(e.weights - x->weight[i]);
        e.direct = static_cast<u16>(e.direct ^ (1u << x->slot[i]));
        e.count = static_cast<u8>(e.count - 1);
    }
}

// Step 13: a root evaluation is marked, and its returned value gains what the
// opponent has hanging (half of it when in check).
int root_tail(const Position* pos, UndoRecord* top, int side, int depth, int cls, int score,
              bool in_check) {
    if (depth != EVAL_ROOT_DEPTH) return score;
    top->flags |= EVAL_FLAG_ROOT;
    if (result_kind(top->flags) != RESULT_KIND_NONE || cls == CLASS_PAWNS_AGAINST_BISHOP) return score;
    int h = pos->hanging_sum[side ^ 1];
    if (!in_check) return h > 0 ? score + h : score;
    return h / 2 > 0 ? score + h / 2 : score;
}

// Where the material step sends the call.
enum class Path { Evaluate, Result, Store };

}  // namespace

bool eval_tablebase_allowed(const Position* pos, int search_ply, int depth) {
    if ((search_flags() & OPTION_USE_TABLEBASES) == 0) return false;
    bool at_root = search_ply <= 2 && depth == EVAL_ROOT_DEPTH;
    // Kinds 2 to 7: promotions, captures, en passant.
    bool after_capture =
        depth >= SearchSettings[3] && move_kind(pos->undo_top()->move) >= MOVE_PROMOTE_QUEEN;
    if (!at_root && !after_capture) return false;
    int men = std::popcount(pos->pieces[WHITE]) + std::popcount(pos->pieces[BLACK]);
    return men >= TABLEBASE_MIN_MEN && men <= SearchTablebaseMen;
}

int eval_tablebase_result(const Position* pos, int side, int search_ply, i32 n, int* score) {
    if (n > 0) {
        *score = MATE_SCORE + 2 - search_ply - 2 * n;
        return RESULT_KIND_WIN;
    }
    if (n < 0) {
        *score = search_ply - 2 * n - MATE_SCORE - 1;
        return RESULT_KIND_LOSS;
    }
    if (SwindleActive) return RESULT_KIND_NONE;  // play on: evaluate as usual
    *score = draw_score(pos, side);
    return RESULT_KIND_DRAW;
}

int eval_evaluate(Position* pos, int side, int search_ply, int depth, int alpha, int beta) {
    const int opp = side ^ 1;
    UndoRecord* top = pos->undo_top();
    const bool in_check = (top->flags & UNDO_FLAG_CHECK) != 0;

    // Step 1: tempo for the side to move.
    pos->threat_slots[side][1] = 0;
    int d = pos->material[side] - pos->material[opp] + TEMPO;

    // Step 2: a bare king (and blocked pawns) with nowhere to go.
    if (!in_check && stalemate_likely(pos, side)) {
        top->eval_score = static_cast<i16>(DrawScore[side]);
        top->flags |= result_kind_flags(RESULT_KIND_STALEMATE);
        return DrawScore[side];
    }

    // Step 3: tablebases, at the root and after captures deep enough.
    if (eval_tablebase_allowed(pos, search_ply, depth)) {
        i32 n = 0;
        int score = 0;
        int kind = tb_probe_position(pos, side, &n) ? eval_tablebase_result(pos, side, search_ply, n, &score)
                                                    : RESULT_KIND_NONE;
        if (kind != RESULT_KIND_NONE) {
            top->eval_score = static_cast<i16>(score);
            top->flags |= result_kind_flags(kind) | EVAL_FLAG_ROOT | EVAL_FLAG_FULL;
            return root_tail(pos, top, side, depth, CLASS_NORMAL, score, in_check);
        }
    }

    // Step 4: the cache.
    if (EvalCache.mask != 0) {
        EvalCacheHit hit;
        if (evalcache_probe(side, pos->key_a, pos->key_b, &hit)) {
            top->flags |= hit.flags;
            top->eval_score = static_cast<i16>(hit.score);
            top->threat_word = static_cast<i16>(hit.threat_word);
            top->threat_move = hit.threat_move;
            return root_tail(pos, top, side, depth, CLASS_NORMAL, hit.score, in_check);
        }
    }

    // Step 5.
    const int strong = pos->material[BLACK] > pos->material[WHITE] ? BLACK : WHITE;
    int scale = FULL_SCALE;
    int cannot_win = 0;
    int cls = CLASS_NORMAL;
    int flags = 0;  // result kind gathered by this call
    int score = 0;
    Path path = Path::Evaluate;

    // Step 6: material class.
    const u32 sig_white = pos->material_signature[WHITE];
    const u32 sig_black = pos->material_signature[BLACK];
    if (pos->material[WHITE] > MATERIAL_TABLE_LIMIT || pos->material[BLACK] > MATERIAL_TABLE_LIMIT ||
        ((sig_white | sig_black) & MANY_MAJORS_BITS) != 0) {
        cls = pos->material[WHITE] != 0 && pos->material[BLACK] != 0 ? CLASS_NORMAL : CLASS_LONE_KING;
    } else {
        const u8 v = MATERIAL_TABLE[material_class(pos->material_signature[side]) * 128 +
                                    material_class(pos->material_signature[opp])];
        cannot_win = v & (MATERIAL_SIDE_CANNOT_WIN | MATERIAL_OPPONENT_CANNOT_WIN);
        if ((v & MATERIAL_SPECIAL) == 0) {
            d += material_correction(v);
        } else {
            const int special = v & 31;
            int s = 0;  // endgame term from the strong side's view
            switch (special) {
                case CLASS_MINOR_DRAW:
                    if (CENTRE_WEIGHTS[pos->king_square(opp)] != 0) {
                        flags = result_kind_flags(RESULT_KIND_MATERIAL_DRAW);
                        path = Path::Result;
                    } else {
                        // A cornered king could still be mated: no decided result.
                        score = DrawScore[side];
                        path = Path::Store;
                    }
                    break;
                case CLASS_INSUFFICIENT:
                    flags = result_kind_flags(RESULT_KIND_MATERIAL_DRAW);
                    path = Path::Result;
                    break;
                case CLASS_KRPKR:
                    s = eval_krpkr(pos, strong, &scale);
                    cls = special;
                    break;
                case CLASS_KQKP:
                    s = eval_kqkp(pos, side, strong, &flags);
                    cls = special;
                    break;
                case CLASS_PAWNS_AGAINST_BISHOP:
                case CLASS_LONE_KING_BISHOP:
                    eval_wrong_bishop(pos, side, strong, &flags, &scale);
                    cls = pos->material[strong ^ 1] != 0 ? special : CLASS_LONE_KING;
                    break;
                default: cls = special; break;
            }
            if (path == Path::Evaluate) {
                if (result_kind_is_draw(result_kind(static_cast<u32>(flags)))) path = Path::Result;
                else d += strong == side ? s : -s;
            }
        }
    }

    if (path == Path::Evaluate) {
        // Step 7: without pawns, drive the defending king to the edge.
        if (((sig_white | sig_black) & SIGNATURE_PAWN_BITS) == 0) {
            const i8* t = MopUpTable;
            const int wk = pos->king_square(WHITE), bk = pos->king_square(BLACK);
            const int kings = PAWNLESS_KING_DISTANCE * KING_DISTANCE[wk][bk];
            int adjust = 0;  // White's view
            if (pos->material[WHITE] == pos->material[BLACK]) {
                adjust = t[wk] - t[bk];
                scale = std::min(scale, PAWNLESS_EQUAL_SCALE);
            } else if (pos->material[WHITE] < pos->material[BLACK]) {
                if (pos->material[BLACK] > PAWNLESS_MATERIAL) adjust = kings + t[wk] - PAWNLESS_BASE;
            } else if (pos->material[WHITE] > PAWNLESS_MATERIAL) {
                adjust = PAWNLESS_BASE - t[bk] - kings;
            }
            d += side == WHITE ? adjust : -adjust;
        }

        // Step 8: estimate with what hangs on both sides.
        const int e = d + (pos->hanging_sum[opp] >> StyleShifts.hanging[opp]) -
                      (pos->hanging_sum[side] >> StyleShifts.hanging[side]);

        // Step 9: lazy exit in the quiescence search.
        if (depth <= 0 &&
            (in_check ||
             (cls <= CLASS_NORMAL &&
              (e + std::atomic_ref<i32>(LazyMarginMax[side]).load(std::memory_order_relaxed) <= alpha ||
               e + std::atomic_ref<i32>(LazyMarginMin[side]).load(std::memory_order_relaxed) >= beta)))) {
            // The parent's evaluation, from the opponent's view, less what the
            // last move took.
            const int parent = pos->undo[std::max(pos->undo_index - 1, 0)].eval_score;
            score = LAZY_BASE - parent - pos->last_gain;
        } else {
            // Step 10: full evaluation.
            top->flags |= EVAL_FLAG_FULL;
            KingLineExtension lines;
            king_lines_extend(pos, side, &lines);
            if (cls <= CLASS_NORMAL) score = e + eval_positional(pos, side, strong, cls);
            else if (cls == CLASS_LONE_KING || cls == CLASS_LONE_KING_BISHOP)
                score = eval_lone_king(pos, side, strong, search_ply, e, &flags);
            else if (cls == CLASS_PAWN_ENDING) score = eval_pawn_ending(pos, side, e);
            else if (cls == CLASS_KPK) score = eval_kp_race(pos, side, strong, &flags, pos->attack_maps[strong]);
            else score = e;
            king_lines_retract(pos, side, &lines);
        }
        path = Path::Result;
    }

    // Step 11: scaling, or the score of a decided result.
    if (path == Path::Result) {
        const int kind = result_kind(static_cast<u32>(flags));
        if (kind == RESULT_KIND_NONE) {
            if ((cannot_win & MATERIAL_SIDE_CANNOT_WIN) && score > DrawScore[side] &&
                scale >= CANNOT_WIN_SCALE_FLOOR)
                scale = CANNOT_WIN_SCALE;
            if ((cannot_win & MATERIAL_OPPONENT_CANNOT_WIN) && score < DrawScore[side] &&
                scale >= CANNOT_WIN_SCALE_FLOOR)
                scale = CANNOT_WIN_SCALE;
            if (scale != FULL_SCALE) score = (scale * score) >> 4;
        } else if (result_kind_is_draw(kind)) {
            score = draw_score(pos, side);
        }
    }

    // Step 12: record; only a full evaluation enters the cache.
    top->eval_score = static_cast<i16>(score);
    top->threat_word = static_cast<i16>(pos->threat_slots[side][1]);
    top->flags = static_cast<u16>(top->flags | flags);
    if (EvalCache.mask != 0 && (top->flags & EVAL_FLAG_FULL))
        evalcache_store(side, pos->key_a, pos->key_b, top->flags, score,
                        static_cast<u16>(top->threat_word), top->threat_move);

    // Step 13.
    return root_tail(pos, top, side, depth, cls, score, in_check);
}
