// Moves as text: coordinate notation for UCI, SAN for the PGN file and a long
// form, and the reader that takes coordinate notation and tolerates SAN.
#include <cstring>

#include "board/board.h"
#include "board/game.h"

namespace {

constexpr int MOVE_TEXT_SIZE = 16;
char MoveTextBuffer[MOVE_TEXT_SIZE];

// By piece type: none, pawn, knight, bishop, rook, queen, king.
constexpr char PIECE_LETTERS[] = " PNBRQK";
constexpr char PROMOTION_LETTERS_LOWER[] = "  qn  rb";  // by move kind
// Marks after the check sign by flag bits 8-11; 0 ends the text unfilled.
constexpr unsigned char APPENDED_MARK[16] = {0, '!', '?', 0xe7, 0xe8, 0xe9, 0xe6};

inline bool is_file(char c) { return c >= 'a' && c <= 'h'; }
inline bool is_rank(char c) { return c >= '1' && c <= '8'; }

struct TextWriter {
    char* out = MoveTextBuffer;
    int n = 0;
    void put(char c) {
        if (n < MOVE_TEXT_SIZE - 1) out[n++] = c;
    }
    void square(int s) {
        put(static_cast<char>('a' + square_file(s)));
        put(static_cast<char>('1' + square_rank(s)));
    }
    const char* finish() {
        out[n] = 0;
        return out;
    }
};

}  // namespace

const char* move_to_text(Move m, u32 flags) {
    TextWriter w;
    if (m == 0) {
        for (int i = 0; i < 8; ++i) w.put(' ');
        return w.finish();
    }
    int from = move_from(m), to = move_to(m), kind = move_kind(m);
    bool coordinate = flags & TEXT_COORDINATE;
    bool san = flags & TEXT_SAN;
    bool promotion = move_is_promotion(m);
    if (coordinate) {
        w.square(from);
        w.square(to);
        if (promotion) w.put(PROMOTION_LETTERS_LOWER[kind]);
    } else {
        if (kind == MOVE_CASTLE) {
            // Queen side also for a Chess960 king taking a rook on its left.
            for (const char* c = from >= to ? "O-O-O" : "O-O"; *c; ++c) w.put(*c);
        } else {
            if (san) {
                int type = flags & 7;
                if (type >= KNIGHT) {
                    w.put(PIECE_LETTERS[type]);
                    if (flags & TEXT_FROM_FILE) w.put(static_cast<char>('a' + square_file(from)));
                    if (flags & TEXT_FROM_RANK) w.put(static_cast<char>('1' + square_rank(from)));
                } else if (square_file(from) != square_file(to)) {
                    w.put(static_cast<char>('a' + square_file(from)));
                }
            } else {
                w.square(from);
            }
            bool capture = ((kind & 4) && !promotion) ||
                           (promotion && square_file(from) != square_file(to));
            if (capture) w.put('x');
            else if (!san) w.put('-');
            w.square(to);
            if (promotion) w.put(PIECE_LETTERS[PROMOTION_PIECE[kind]]);
        }
        if (m & MOVE_CHECK_BIT) w.put((flags & TEXT_MATE) ? '#' : '+');
    }
    int mark = (flags >> 8) & 15;
    if (mark) {
        if (APPENDED_MARK[mark] == 0) return w.finish();
        w.put(static_cast<char>(APPENDED_MARK[mark]));
    }
    if (!(flags & TEXT_NO_FILL)) {
        if (flags & TEXT_ONE_BLANK) {
            w.put(' ');
        } else {
            int width = flags < TEXT_SAN ? 8 : 7;
            while (w.n < width) w.put(' ');
        }
    }
    return w.finish();
}

Move move_from_text(const char* text) {
    if (!text) return 0;
    const Position& pos = root_position();
    int side = SideToMove;
    int len = static_cast<int>(std::strlen(text));
    // Step 1: trailing check and comment marks.
    while (len > 0 && std::strchr("+;#!?", text[len - 1])) --len;
    // Step 2: a promotion letter, with an '=' before it.
    int promotion = 0;
    if (len > 0) {
        switch (text[len - 1]) {
            case 'N': case 'n': promotion = MOVE_PROMOTE_KNIGHT; break;
            case 'B': case 'b': promotion = MOVE_PROMOTE_BISHOP; break;
            case 'R': case 'r': promotion = MOVE_PROMOTE_ROOK; break;
            case 'Q': case 'q': promotion = MOVE_PROMOTE_QUEEN; break;
            default: break;
        }
        if (promotion) {
            --len;
            if (len > 0 && text[len - 1] == '=') --len;
        }
    }
    // Step 3: the to-square.
    if (len < 2 || !is_file(text[len - 2]) || !is_rank(text[len - 1])) return 0;
    int to = make_square(text[len - 2] - 'a', text[len - 1] - '1');
    len -= 2;
    // Step 4: one capture or move sign.
    if (len > 0 && (text[len - 1] == 'x' || text[len - 1] == '-')) --len;
    // Step 5: origin hints, read backward.
    u32 hints = 0;
    int hint_file = 0, hint_rank = 0;
    if (len > 0 && is_rank(text[len - 1])) {
        hint_rank = text[len - 1] - '1';
        hints |= TEXT_FROM_RANK;
        --len;
    }
    if (len > 0 && is_file(text[len - 1])) {
        hint_file = text[len - 1] - 'a';
        hints |= TEXT_FROM_FILE;
        --len;
    }
    int hint_square = make_square(hint_file, hint_rank);
    // Step 6: the piece letter.
    int type = PAWN;
    if (len == 1) {
        const char* p = std::strchr(PIECE_LETTERS + 1, text[0] & ~0x20);
        if (!p || text[0] == ' ' || *p == 0) return 0;
        type = static_cast<int>(p - PIECE_LETTERS);
    }
    // Step 7: a full from-square.
    if (hints == (TEXT_FROM_FILE | TEXT_FROM_RANK)) {
        if (len == 1 && type != PAWN && pos.piece_type[hint_square] != type) return 0;
        return make_move(hint_square, to, promotion);
    }
    // Step 8: a pawn push onto an empty square. A file hint naming another file
    // means a capture, which is left to the search below.
    bool same_file = !(hints & TEXT_FROM_FILE) || hint_file == square_file(to);
    if (type == PAWN && pos.piece_type[to] == NO_PIECE && (GameEpSquare == 0 || to != GameEpSquare) &&
        same_file) {
        int back = side == WHITE ? -8 : 8;
        for (int from = to + back, steps = 0; steps < 2; from += back, ++steps) {
            if (from < 0 || from > 63) break;
            if (pos.piece_type[from] == PAWN && pos.piece_colour[from] == side)
                return make_move(from, to, promotion);
            if (pos.piece_type[from] != NO_PIECE) break;
        }
        return 0;
    }
    // Step 9: the only fitting piece of the type.
    int from = move_san_find_from(side, hints, type, hint_square, to);
    if (from == NO_SQUARE) return 0;
    return make_move(from, to, promotion);
}

u32 move_san_disambiguation(Move m) {
    const Position& pos = root_position();
    int from = move_from(m), to = move_to(m);
    int type = pos.piece_type[from];
    if (type < KNIGHT) return static_cast<u32>(type);
    int colour = pos.piece_colour[from];
    const AttackEntry& at = pos.attack_maps[colour][to];
    if ((at.weights & ATTACK_FIELD_MASK[type]) == ATTACK_WEIGHTS[type]) return type;
    PieceSet others = pos.type_sets(type)[colour] & pos.pieces[colour] & at.direct & ~pos.slot_bit[from];
    u32 word = static_cast<u32>(type);
    // Another piece on a different file asks for the file, one on the same
    // file for the rank; both together name the square.
    while (others) {
        int slot = set_highest(others);
        others ^= 1u << slot;
        int s = pos.piece_square[colour][slot];
        word |= square_file(s) != square_file(from) ? TEXT_FROM_FILE : TEXT_FROM_RANK;
    }
    return word;
}

int move_san_find_from(int side, u32 hints, int type, int hint_square, int to) {
    if (type < PAWN || type > KING || to < 0 || to > 63) return NO_SQUARE;
    const Position& pos = root_position();
    int king = pos.king_square(side);
    PieceSet candidates = pos.attack_maps[side][to].direct & pos.type_sets(type)[side] & pos.pieces[side];
    int found = NO_SQUARE, count = 0;
    while (candidates) {
        int slot = set_highest(candidates);
        candidates ^= 1u << slot;
        int s = pos.piece_square[side][slot];
        if ((hints & TEXT_FROM_FILE) && square_file(s) != square_file(hint_square)) continue;
        if ((hints & TEXT_FROM_RANK) && square_rank(s) != square_rank(hint_square)) continue;
        if (type != KING) {
            // A piece pinned to its king may only move along the pin line.
            int to_target = SQUARE_DIRECTION[to][s], to_king = SQUARE_DIRECTION[king][s];
            bool along_pin = to_king < 8 &&
                             (to_target == to_king || to_target == OPPOSITE_DIRECTION[to_king]);
            if (!along_pin && movegen_discovers_check(pos, side ^ 1, s)) continue;
        }
        found = s;
        ++count;
    }
    return count == 1 ? found : NO_SQUARE;
}
