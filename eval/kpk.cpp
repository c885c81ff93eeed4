// The rule set for king and pawn against king with the pawn's side to move:
// a fixed sequence of patterns that decides win or draw without search.
#include <cstdlib>

#include "eval/endgame.h"
#include "eval/eval.h"

namespace {

// A square as file and rank. The rules look at squares a few steps beyond the
// pawn or the defending king, which may lie past the eighth rank; distances to
// those are taken on the coordinates, never through a table.
struct Coord {
    int f;
    int r;
    constexpr Coord at(int df, int dr) const { return {f + df, r + dr}; }
    constexpr bool operator==(const Coord&) const = default;
};

constexpr int dist(Coord a, Coord b) {
    int df = std::abs(a.f - b.f), dr = std::abs(a.r - b.r);
    return df > dr ? df : dr;
}
constexpr int manhattan(Coord a, Coord b) { return std::abs(a.f - b.f) + std::abs(a.r - b.r); }

enum class Verdict { Draw, Win };

// The rules on normalised squares: the pawn moves up the board on files a-d.
Verdict kpk_verdict(Coord K, Coord D, Coord P) {
    const int kf = K.f, kr = K.r, df = D.f, dr = D.r, pf = P.f, pr = P.r;
    const Coord Q{pf, 7};
    const Coord a7{0, 6}, a6{0, 5}, a8{0, 7}, b6{1, 5};
    const int adf = std::abs(df - pf), akf = std::abs(kf - pf);

    // 1-3: rook-pawn corners.
    if (P == a7 && K == a8 && df == 2 && dr >= 6) return Verdict::Draw;
    if (P == a6 && kf < 3 && kr == 5 && D == Coord{2, 7}) return Verdict::Win;
    if (pf == 0 && df == 0 && pr < dr) return Verdict::Draw;
    if (P == a7 && df >= 2) return Verdict::Win;

    // 4: a pawn on its second rank counts as already on its third.
    const Coord S = pr == 1 ? P.at(0, 1) : P;
    const int r = pr == 1 ? 2 : pr;

    // 5.
    if (pf == 0 && ((df < 3 && dr - r > 1) || (kf == 0 && df == 2 && kr - pr == 1 && dr - pr == 1)))
        return Verdict::Draw;
    // 6: the pawn outruns the king.
    if (dist(D, Q) > dist(S, Q)) return Verdict::Win;

    const int a = dist(D, S), b = dist(K, S), h = kr - pr, m = kr - dr;
    // 7.
    if (a - b < -1 && dr - pr != adf) return Verdict::Draw;
    // 8.
    if (pf == 0 && pr < 3 && kf < 2 && kr == 7 && df == 3 && dr > 5) return Verdict::Win;
    // 9.
    if (P == b6 && ((kf < 3 && kr == 5) || K == Coord{3, 7}) && D == a8) return Verdict::Draw;
    // 10.
    if (pr == 6 && ((kr < 7 && b == 2 && D == Q) || (kr == 5 && kf == pf && D == Q) ||
                    (kr > 4 && b < 3 && D != Q)))
        return Verdict::Win;
    if (pr == 5 && dist(D, P.at(1, 2)) > dist(K, P.at(1, 0)) && dist(D, P.at(1, 0)) > 1)
        return Verdict::Win;
    // 11.
    if (pf >= 1 && pr == 5) {
        if (dist(D, P.at(-1, 2)) > dist(K, P.at(-1, 0))) return Verdict::Win;
        if (dr == 7 && adf == 1 && dist(K, D.at(0, -2)) == 1) return Verdict::Win;
        if (dr >= 6 && adf == 2 && dist(K, Coord{df, 4}) < 2) return Verdict::Win;
    }
    // 12.
    if (P == a6 && K == a8 && D == b6) return Verdict::Draw;
    // 13.
    if (pr > 3 && h == 0 && dr - kr == 2 && akf == 2 && kf == df) return Verdict::Win;
    // 14.
    if (pf >= 1 && pr == 4 &&
        ((kr == 5 && akf <= 1) || (dist(K, P.at(1, 1)) == 1 && dist(D, P.at(1, 1)) > 1) ||
         (kr > 2 && dr >= 6 && adf == 3 && kf == df) ||
         (dist(K, P.at(-1, 1)) == 1 && dist(D, P.at(-1, 1)) > 1)))
        return Verdict::Win;
    if (pr == 1 && dr == 2 && adf > 1 && dist(K, D.at(0, 2)) < 2) return Verdict::Win;
    // 15.
    if (h == 2 && pr == dr && akf > 1 && adf == 1 && ((kf - pf > 0) == (df - pf > 0)))
        return Verdict::Draw;
    // 16: the king reaches the key square first. The distance between the
    // kings' files does not decide; the king's distance from the pawn's file does.
    if (pf == 0 && kf == 0 && df > 2 && kr == dr) return Verdict::Win;
    {
        const int tf = pf > kf ? pf - 1 : pf + 1;
        int tr = kr - akf + 1;
        if (pf == kf && dr < kr) tr = kr - 1;
        else if (tr < 0) tr = 0;
        const Coord T{tf, tr};
        if (m >= -1 && a - (tr - r + dist(K, T)) >= -1 && h > akf && dist(K, T) < dist(D, T))
            return Verdict::Win;
    }
    // 17: a rook pawn whose defender reaches the c-file in time.
    {
        int rc;
        if (kr > dr + 1) rc = dr;
        else if (dr + df < 2) rc = 0;
        else rc = dr + df - 2 < 7 ? dr + df - 2 : 7;
        const Coord C{2, rc};
        if (pf == 0 && df >= 3 && r < rc &&
            (dist(D, C) - dist(K, C) < -1 || (dist(D, C) <= dist(K, C) && df <= kf)))
            return Verdict::Draw;
    }
    // 18.
    const int y = dist(K, P.at(1, 1));
    if (dist(D, P.at(1, 1)) > y && dist(D, P.at(1, 3)) > y && pr + kf != pf + kr) return Verdict::Win;
    if (D == P.at(1, 3) && y == 1) return Verdict::Win;
    // 19.
    if (pf >= 1) {
        const int y2 = dist(K, P.at(-1, 1));
        if (dist(D, P.at(-1, 1)) > y2 && dist(D, P.at(-1, 3)) > y2 && pr - kr != kf - pf)
            return Verdict::Win;
        if (D == P.at(-1, 3) && y2 == 1) return Verdict::Win;
    }
    // 20: the defender is as near as the king to the square beside the pawn's
    // second step.
    if (dist(D, P.at(1, 2)) <= dist(K, P.at(1, 2))) {
        if (pf >= 1 && dist(D, P.at(-1, 2)) > dist(K, P.at(-1, 2))) return Verdict::Win;
        if (pr == dr) {
            if (h == -1 && akf <= 2 && adf != 2) return Verdict::Win;
            if (df - pf >= 2 && dist(K, D.at(-1, 2)) < 2) return Verdict::Win;
            if (df - pf < -1 && dist(K, D.at(1, 2)) < 2) return Verdict::Win;
        }
        if (pf >= 1) {
            if (pr == dr && adf > 1 && dist(K, P.at(0, -1)) < 2) return Verdict::Win;
            if (dr - pr > 2 && dist(K, D.at(0, -2)) == 1) return Verdict::Win;
            if (h > 1 && m < 0 && adf >= akf) return Verdict::Win;
            if (h >= 3 && m < 2 && kf - pf >= -2 && kf - pf <= 2 && pf != df) return Verdict::Win;
            if (h >= 0 && dr - pr > 4 && adf >= 3 && r == 2 && adf - akf >= -1) return Verdict::Win;
            if (pr == 1 && dr == 7 && adf - akf >= -1) return Verdict::Win;
        }
        const bool far_side_draw =
            pf < 2 || pr != dr || df - pf != 2 || dist(K, P.at(-2, -1)) > 1;
        if (adf > 1) {
            if (r != dr) {
                if (pr == dr && df - pf == -2 && dist(K, P.at(2, -1)) < 2) return Verdict::Win;
                return far_side_draw ? Verdict::Draw : Verdict::Win;
            }
            const Coord beside = D.at(df > pf ? -1 : 1, 2);
            if (dist(K, beside) < 2) return Verdict::Win;
        }
        if (pr == dr && df - pf == -2 && dist(K, P.at(2, -1)) < 2) return Verdict::Win;
        if (far_side_draw) return Verdict::Draw;
    }
    // 21.
    return Verdict::Win;
}

int kpk_win_score(Coord K, Coord D, Coord P) {
    const Coord t = P.r != 6 ? P.at(0, 2) : Coord{P.f, 7};
    return 16 * K.r + KPK_WIN_BASE[P.r] - 8 * std::abs(K.f - P.f) + 2 * std::abs(2 * K.f - 7) +
           manhattan(D, t) - manhattan(K, t);
}

}  // namespace

int eval_kpk_rule(int king, int side, int defender, int pawn, int* flags) {
    if (side == BLACK) {
        king = 63 - king;
        defender = 63 - defender;
        pawn = 63 - pawn;
    }
    if (square_file(pawn) >= 4) {
        king ^= 7;
        defender ^= 7;
        pawn ^= 7;
    }
    const Coord K{square_file(king), square_rank(king)};
    const Coord D{square_file(defender), square_rank(defender)};
    const Coord P{square_file(pawn), square_rank(pawn)};
    if (kpk_verdict(K, D, P) == Verdict::Draw) {
        *flags = (*flags & ~RESULT_KIND_MASK) | result_kind_flags(RESULT_KIND_DRAW);
        return DrawScore[side];
    }
    *flags = (*flags & ~RESULT_KIND_MASK) | result_kind_flags(RESULT_KIND_WIN);
    return kpk_win_score(K, D, P);
}
