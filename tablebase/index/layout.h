// How each table side numbers its positions, read at compile time from the
// table's name: the frame, the enumerated group of the side to move, the
// plain men with their placement and digit order, and the en-passant block.
#pragma once

#include <array>
#include <string_view>

#include "board/base.h"
#include "tablebase/index/index.h"
#include "tablebase/index/tables.h"

// Man types in TbPieceSquares order: the slots of type t are 3t .. 3t + 2.
inline constexpr int TB_TYPE_PAWN = 0;
inline constexpr int TB_TYPE_KNIGHT = 1;
inline constexpr int TB_TYPE_BISHOP = 2;
inline constexpr int TB_TYPE_ROOK = 3;
inline constexpr int TB_TYPE_QUEEN = 4;
inline constexpr int TB_TYPES = 5;

// The families of tables that share one set of numbering rules.
enum class TbFamily : u8 {
    THREE_TO_FIVE,         // one man a side at most, or none for Black
    FIVE_TWO_AGAINST_ONE,
    SIX_TWO_TWO_PIECES,
    SIX_TWO_TWO_PAWNS,
    SIX_THREE_ONE_PIECES,
    SIX_THREE_ONE_PAWNS,
};

struct TbMaterial {
    u8 count[2][TB_TYPES];  // [colour in the table][type]
    u8 men[2];              // men besides the king
    bool pawns;
    bool symmetric;         // one file serves both sides: both hold the same men
    bool valid;
};

constexpr int tb_type_of_letter(char c) {
    switch (c) {
    case 'p': return TB_TYPE_PAWN;
    case 'n': return TB_TYPE_KNIGHT;
    case 'b': return TB_TYPE_BISHOP;
    case 'r': return TB_TYPE_ROOK;
    case 'q': return TB_TYPE_QUEEN;
    default: return -1;
    }
}

// "k", White's men, "k", Black's men, each side's men in descending kind order.
constexpr TbMaterial tb_material(std::string_view name) {
    TbMaterial m{};
    if (name.size() < 2 || name[0] != 'k') return m;
    std::size_t second = name.find('k', 1);
    if (second == std::string_view::npos) return m;
    for (std::size_t i = 1; i < name.size(); ++i) {
        if (i == second) continue;
        int type = tb_type_of_letter(name[i]);
        if (type < 0) return m;
        int colour = i < second ? 0 : 1;
        ++m.count[colour][type];
        ++m.men[colour];
        m.pawns = m.pawns || type == TB_TYPE_PAWN;
    }
    // King and pawn against king and pawn keeps a file for each side.
    m.symmetric = name != "kpkp";
    for (int t = 0; t < TB_TYPES; ++t) m.symmetric = m.symmetric && m.count[0][t] == m.count[1][t];
    m.valid = true;
    return m;
}

constexpr int tb_kind_of_type(int type, bool other_side_pawn) {
    return type == TB_TYPE_PAWN ? (other_side_pawn ? TB_KIND_PAWN_OTHER : TB_KIND_PAWN) : type + 1;
}

enum class TbGroupShape : u8 {
    EMPTY,         // the group's index is the king pair
    ONE,
    TWO_UNLIKE,    // X Y
    TWO_ALIKE,     // X X
    THREE_ALIKE,   // X X X
    PAIR_SINGLE,   // X X Y: the pair is the major digit
    SINGLE_PAIR,   // X Y Y: the pair is the major digit too
    THREE_UNLIKE,  // X Y Z
};

// Enumerated men, all of one colour, in descending kind order.
struct TbGroup {
    u8 colour;
    u8 size;
    u8 type[3];
    u8 kind[3];
    u8 slot[3];
    u8 pawns;  // how many of them are pawns
    TbGroupShape shape;
};

// One plain digit: all the men of one type and colour that are placed plainly.
struct TbDigit {
    u8 colour;
    u8 type;
    u8 count;  // 1 to 3 like men
    u8 place;  // 0 = placed first; men placed earlier reduce this digit's squares
    u64 range;
};

struct TbLayout {
    TbFamily family;
    TbMaterial material;
    u8 side;        // the side to move in the table: 0 White, 1 Black
    bool delegate;  // a symmetric table's Black side: the White numbering, colours exchanged
    bool pawns;     // file mirror frame and 1806 king pairs, else quadrant and diagonal
    bool flipped;   // the group, its kings and the pair taken with ranks flipped
    TbGroup group;
    u8 digit_count;
    std::array<TbDigit, 3> digit;  // most significant first
    u64 plain_range;
    // En-passant positions (pawns on both sides): the block is the enumerated
    // index of the capturing side's pieces, or the king pair when it has none.
    bool ep;
    TbGroup ep_block;
    u8 ep_digit_count;
    std::array<TbDigit, 3> ep_digit;
    u64 ep_range;
};

namespace tb_detail {

// Which of a side's men a group takes.
enum class TbGroupMen : u8 { ALL, PIECES, PAWNS };

constexpr TbGroup make_group(const TbMaterial& m, int colour, TbGroupMen which, bool other_side_pawns) {
    TbGroup g{};
    g.colour = static_cast<u8>(colour);
    for (int t = TB_TYPES - 1; t >= 0; --t) {
        if (which == TbGroupMen::PIECES && t == TB_TYPE_PAWN) continue;
        if (which == TbGroupMen::PAWNS && t != TB_TYPE_PAWN) continue;
        for (int j = 0; j < m.count[colour][t]; ++j) {
            g.type[g.size] = static_cast<u8>(t);
            g.kind[g.size] = static_cast<u8>(tb_kind_of_type(t, other_side_pawns));
            g.slot[g.size] = static_cast<u8>(3 * t + j);
            g.pawns += t == TB_TYPE_PAWN;
            ++g.size;
        }
    }
    switch (g.size) {
    case 0: g.shape = TbGroupShape::EMPTY; break;
    case 1: g.shape = TbGroupShape::ONE; break;
    case 2: g.shape = g.kind[0] == g.kind[1] ? TbGroupShape::TWO_ALIKE : TbGroupShape::TWO_UNLIKE; break;
    default:
        if (g.kind[0] == g.kind[1] && g.kind[1] == g.kind[2]) g.shape = TbGroupShape::THREE_ALIKE;
        else if (g.kind[0] == g.kind[1]) g.shape = TbGroupShape::PAIR_SINGLE;
        else if (g.kind[1] == g.kind[2]) g.shape = TbGroupShape::SINGLE_PAIR;
        else g.shape = TbGroupShape::THREE_UNLIKE;
    }
    return g;
}

constexpr u64 choose(u64 n, int k) { return k == 1 ? n : k == 2 ? tb_choose2(n) : tb_choose3(n); }

// Ranges of digits given in digit order with their placement ranks filled in;
// placed_all and placed_pawns count the men placed before any digit.
constexpr u64 set_ranges(TbDigit* digits, int count, int placed_all, int placed_pawns) {
    u64 product = 1;
    for (int rank = 0; rank < count; ++rank) {
        for (int i = 0; i < count; ++i) {
            if (digits[i].place != rank) continue;
            bool pawn = digits[i].type == TB_TYPE_PAWN;
            int free = pawn ? 48 - placed_pawns : 64 - placed_all;
            digits[i].range = choose(static_cast<u64>(free), digits[i].count);
            placed_all += digits[i].count;
            if (pawn) placed_pawns += digits[i].count;
        }
    }
    for (int i = 0; i < count; ++i) product *= digits[i].range;
    return product;
}

constexpr TbFamily family_of(const TbMaterial& m) {
    if (m.men[1] == 0 || (m.men[0] == 1 && m.men[1] == 1)) return TbFamily::THREE_TO_FIVE;
    if (m.men[0] == 2 && m.men[1] == 1) return TbFamily::FIVE_TWO_AGAINST_ONE;
    if (m.men[0] == 2) return m.pawns ? TbFamily::SIX_TWO_TWO_PAWNS : TbFamily::SIX_TWO_TWO_PIECES;
    return m.pawns ? TbFamily::SIX_THREE_ONE_PAWNS : TbFamily::SIX_THREE_ONE_PIECES;
}

}  // namespace tb_detail

constexpr TbLayout tb_layout(int id, int side) {
    using namespace tb_detail;
    TbLayout L{};
    const TbMaterial m = tb_material(TB_TABLE_NAMES[id]);
    L.material = m;
    L.family = family_of(m);
    L.side = static_cast<u8>(side);
    L.pawns = m.pawns;
    if (side == 1 && m.symmetric) {
        L.delegate = true;
        return L;
    }
    const int S = side, O = side ^ 1;

    // The enumerated group: the side to move's men; when it has none, the other
    // side's pawns as kind p.
    bool own = m.men[S] > 0;
    L.group = own ? make_group(m, S, TbGroupMen::ALL, false) : make_group(m, O, TbGroupMen::PAWNS, true);
    L.flipped = side == 1 && L.group.pawns > 0;

    // Plain men: the other side's men (its pieces only when its pawns are the
    // group), one digit per type, in name order.
    int n = 0;
    for (int t = TB_TYPES - 1; t >= 0; --t) {
        if (!own && t == TB_TYPE_PAWN) continue;
        if (m.count[O][t] == 0) continue;
        L.digit[n++] = TbDigit{static_cast<u8>(O), static_cast<u8>(t), m.count[O][t], 0, 0};
    }
    L.digit_count = static_cast<u8>(n);
    if (L.family == TbFamily::SIX_TWO_TWO_PAWNS) {
        // The second man of the name is placed first and is the major digit.
        if (n == 2) {
            TbDigit first = L.digit[0];
            L.digit[0] = L.digit[1];
            L.digit[1] = first;
        }
        for (int i = 0; i < n; ++i) L.digit[i].place = static_cast<u8>(i);
    } else {
        // Pawnless: single men are placed before pairs; with pawns: the pawns
        // first. Otherwise in name order.
        int rank = 0;
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < n; ++i) {
                bool early = m.pawns ? L.digit[i].type == TB_TYPE_PAWN : L.digit[i].count == 1;
                if (early == (pass == 0)) L.digit[i].place = static_cast<u8>(rank++);
            }
    }
    L.plain_range = set_ranges(L.digit.data(), n, 2 + L.group.size, L.group.pawns);

    // En passant: the side to move captures, the other side's pawn has moved.
    L.ep = m.count[0][TB_TYPE_PAWN] > 0 && m.count[1][TB_TYPE_PAWN] > 0;
    if (L.ep) {
        L.ep_block = make_group(m, S, TbGroupMen::PIECES, false);
        // Digits: the other side's remaining men in name order, then the side
        // to move's remaining pawns. Placed: the side to move's pawns, the
        // other side's pawns, then its pieces.
        int k = 0;
        for (int t = TB_TYPES - 1; t >= 0; --t) {
            int count = m.count[O][t] - (t == TB_TYPE_PAWN);
            if (count > 0) L.ep_digit[k++] = TbDigit{static_cast<u8>(O), static_cast<u8>(t), static_cast<u8>(count), 0, 0};
        }
        int own_pawns = m.count[S][TB_TYPE_PAWN] - 1;
        if (own_pawns > 0)
            L.ep_digit[k++] = TbDigit{static_cast<u8>(S), TB_TYPE_PAWN, static_cast<u8>(own_pawns), 0, 0};
        L.ep_digit_count = static_cast<u8>(k);
        int rank = 0;
        for (int i = 0; i < k; ++i)
            if (L.ep_digit[i].colour == S) L.ep_digit[i].place = static_cast<u8>(rank++);
        for (int i = 0; i < k; ++i)
            if (L.ep_digit[i].colour == O && L.ep_digit[i].type == TB_TYPE_PAWN) L.ep_digit[i].place = static_cast<u8>(rank++);
        for (int i = 0; i < k; ++i)
            if (L.ep_digit[i].colour == O && L.ep_digit[i].type != TB_TYPE_PAWN) L.ep_digit[i].place = static_cast<u8>(rank++);
        // Kings, the block's pieces, the capturer, the moved pawn, the passed-over
        // square and the moved pawn's start square.
        L.ep_range = set_ranges(L.ep_digit.data(), k, 2 + L.ep_block.size + 4, 4);
    }
    return L;
}
