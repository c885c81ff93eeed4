// Position set-up: FEN text to a placement list, the plausibility checks on
// it, and the full build of the root Position with its maps, keys, castling
// and en-passant state.
#include <cstring>

#include "board/attack.h"
#include "board/board.h"
#include "board/game.h"

namespace {

// --- FEN text ------------------------------------------------------------------
inline constexpr int FEN_MAX_FIELDS = 13;
inline constexpr int FEN_MIN_FIELDS = 11;

struct FenFields {
    const char* start[FEN_MAX_FIELDS];
    int length[FEN_MAX_FIELDS];
    int count;
};

bool is_field_char(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           ch == '-';
}
bool is_blank(char ch) { return ch == ' ' || ch == '\t'; }

// Cuts every {...} out of the text; an unclosed '{' ends it.
void fen_remove_comments(char* text) {
    char* out = text;
    const char* in = text;
    while (*in) {
        if (*in == '{') {
            const char* close = std::strchr(in, '}');
            if (close == nullptr) break;
            in = close + 1;
            continue;
        }
        *out++ = *in++;
    }
    *out = 0;
}

// Ranks are separated by blanks and '/', later fields by blanks alone; any
// other character ends the text.
void fen_split(const char* text, FenFields& f) {
    f.count = 0;
    const char* p = text;
    while (f.count < FEN_MAX_FIELDS) {
        while (is_blank(*p) || (*p == '/' && f.count < 8)) ++p;
        if (!is_field_char(*p)) return;
        f.start[f.count] = p;
        while (is_field_char(*p)) ++p;
        f.length[f.count] = static_cast<int>(p - f.start[f.count]);
        ++f.count;
    }
}

bool field_is(const FenFields& f, int i, const char* word) {
    int n = static_cast<int>(std::strlen(word));
    return f.length[i] == n && std::strncmp(f.start[i], word, n) == 0;
}

// Type for a piece letter, 0 for anything else; colour through the case.
int piece_from_letter(char ch, int& colour) {
    constexpr const char* LETTERS = "PNBRQK";
    colour = WHITE;
    if (ch >= 'a' && ch <= 'z') {
        colour = BLACK;
        ch = static_cast<char>(ch - 'a' + 'A');
    }
    for (int t = 0; t < 6; ++t)
        if (LETTERS[t] == ch) return t + PAWN;
    return NO_PIECE;
}

// Leading digits of a field; values past the range stay at its top.
i32 parse_saturated(const char* p, int length) {
    constexpr i32 LIMIT = 0x7fffffff;
    i32 v = 0;
    for (int i = 0; i < length && p[i] >= '0' && p[i] <= '9'; ++i) {
        int d = p[i] - '0';
        v = v > (LIMIT - d) / 10 ? LIMIT : v * 10 + d;
    }
    return v;
}

void set_rook_file(u32& word, int shift, int file) {
    word = (word & ~(0xfu << shift)) | (static_cast<u32>(file | 8) << shift);
}

// --- placement checks ------------------------------------------------------
// Count fields of the upper signature half: pawns 0-3, knights 4-5,
// bishops 6-7, rooks 8-9, queens 10-12.
inline constexpr std::array<u32, 7> COUNT_UNIT = {0, 1, 16, 64, 256, 1024, 0};
inline constexpr std::array<u32, 7> COUNT_MASK = {0, 15, 0x30, 0xc0, 0x300, 0x1c00, 0};

int count_of(u32 counts, int type) { return static_cast<int>((counts & COUNT_MASK[type]) / COUNT_UNIT[type]); }

// Every knight, bishop or rook beyond two and every queen beyond one must
// come from a pawn.
bool counts_plausible(u32 counts) {
    auto at_least = [](int n, int m) { return n > m ? n : m; };
    int total = count_of(counts, PAWN) + at_least(count_of(counts, KNIGHT), 2) +
                at_least(count_of(counts, BISHOP), 2) + at_least(count_of(counts, ROOK), 2) +
                at_least(count_of(counts, QUEEN), 1);
    return total <= 15;
}

// Pawns, and pieces that find their preferred slots taken, share slots 8-15.
// The counts above ignore bishop colours, so two bishops on squares of one
// colour can still leave a piece without a slot.
bool slots_fit(const u8* types, const u8* colours) {
    for (int side = 0; side < 2; ++side) {
        int count[7] = {}, bishops_on[2] = {};
        for (int s = 0; s < 64; ++s) {
            if (colours[s] != side || types[s] == NO_PIECE) continue;
            ++count[types[s]];
            if (types[s] == BISHOP) ++bishops_on[SQUARE_COLOUR[s]];
        }
        auto beyond = [](int n, int free) { return n > free ? n - free : 0; };
        int high = count[PAWN] + beyond(count[KNIGHT], 2) + beyond(bishops_on[0], 1) +
                   beyond(bishops_on[1], 1) + beyond(count[ROOK], 2) + beyond(count[QUEEN], 1);
        if (high > 8) return false;
    }
    return true;
}

bool pawn_on_back_rank(const u8* types) {
    for (int f = 0; f < 8; ++f)
        if (types[f] == PAWN || types[56 + f] == PAWN) return true;
    return false;
}

// --- building the root Position -----------------------------------------------
// Slot for a piece by the preference table; -1 when none is left.
int choose_slot(PieceSet used, int type, int square) {
    if (type == PAWN) {
        for (int i = 15; i >= 8; --i)
            if (!(used >> i & 1)) return i;
        return -1;
    }
    if (type == BISHOP) {
        u8 bit = SLOT_PREFERENCE[SQUARE_COLOUR[square]][BISHOP];
        if (!(used & bit)) return set_lowest(bit);
    } else {
        for (int row = 0; row < 2; ++row) {
            u8 bit = SLOT_PREFERENCE[row][type];
            if (!(used & bit)) return set_lowest(bit);
        }
    }
    for (int i = 8; i < 16; ++i)
        if (!(used >> i & 1)) return i;
    return -1;
}

// Castling right r (0 White king side, 1 Black king side, 2 White queen side,
// 3 Black queen side, the order of CASTLING_ROOK_SQUARES).
struct CastlingRight {
    u32 bit;
    int file_shift;
    int side;
    bool king_side;
    u8 corner;
};
inline constexpr CastlingRight CASTLING_RIGHTS[4] = {
    {CASTLING_WHITE_KING, CASTLING_FILE_WHITE_KING, WHITE, true, SQ_H1},
    {CASTLING_BLACK_KING, CASTLING_FILE_BLACK_KING, BLACK, true, SQ_H8},
    {CASTLING_WHITE_QUEEN, CASTLING_FILE_WHITE_QUEEN, WHITE, false, SQ_A1},
    {CASTLING_BLACK_QUEEN, CASTLING_FILE_BLACK_QUEEN, BLACK, false, SQ_A8},
};

bool file_given(u32 word, const CastlingRight& r) { return (word >> r.file_shift & 8) != 0; }
int rook_square_of(u32 word, const CastlingRight& r) {
    int back = r.side == WHITE ? 0 : 56;
    return file_given(word, r) ? back + static_cast<int>(word >> r.file_shift & 7) : r.corner;
}

// Keeps a right only when its king stands on the back rank (on the e-file
// without rook files) and an own rook stands on the right's square on the
// right's side of it; a dropped right is absent, files and all.
u32 castling_rights_checked(const Position& pos, u32 word) {
    bool by_files = (word & 0xffff0000u) != 0;
    for (const CastlingRight& r : CASTLING_RIGHTS) {
        if (!(word & r.bit)) continue;
        int king = pos.king_square(r.side);
        int rook = rook_square_of(word, r);
        int back = r.side == WHITE ? 0 : 7;
        bool ok = square_rank(king) == back && pos.piece_type[rook] == ROOK &&
                  pos.piece_colour[rook] == r.side &&
                  (r.king_side ? square_file(rook) > square_file(king)
                               : square_file(rook) < square_file(king)) &&
                  (by_files || square_file(king) == 4);
        if (!ok) word &= ~(r.bit | 0xfu << r.file_shift);
    }
    if (!(word & 0xffff0000u)) word &= ~CASTLING_BY_FILES;
    return word;
}

// En passant on a square whose pawn has just passed it: right rank for the
// side to move, the square and the one the pawn came from empty, the enemy
// pawn in front, and a pawn of the side to move attacking the square.
bool en_passant_valid(const Position& pos, int side, int s) {
    int rank = side == WHITE ? 5 : 2;
    if (square_rank(s) != rank) return false;
    int behind = side == WHITE ? s + 8 : s - 8;
    int front = side == WHITE ? s - 8 : s + 8;
    return pos.piece_type[s] == NO_PIECE && pos.piece_type[behind] == NO_PIECE &&
           pos.piece_type[front] == PAWN && pos.piece_colour[front] == (side ^ 1) &&
           (pos.own_map()[s].weights & ATTACK_FIELD_MASK[PAWN]) != 0;
}

// Everything of set-up that concerns the Position itself, from its board
// arrays: 0 when a piece finds no slot or the side not to move is in check.
int setup_build(Position& pos, int side, u32 word) {
    pos.side_to_move = static_cast<u32>(side);
    pos.ep_square = 0;
    pos.key_a = pos.key_b = 0;
    pos.material[WHITE] = pos.material[BLACK] = 0;
    pos.pieces[WHITE] = pos.pieces[BLACK] = 0;
    std::memset(pos.pawn_files, 0, sizeof pos.pawn_files);
    std::memset(pos.piece_square, NO_SQUARE, sizeof pos.piece_square);

    // Castling geometry: every set-up starts from the standard tables, so no
    // earlier Chess960 game leaves a copied key behind.
    board_restore_castling_tables();
    Chess960Castling = false;

    for (int s = 0; s < 64; ++s) {
        pos.hanging_value[s] = 0;
        pos.moved_count[s] = 0;
        int t = pos.piece_type[s];
        if (t == NO_PIECE) continue;
        int c = pos.piece_colour[s];
        pos.moved_count[s] = (t != START_TYPES[s] || c != START_COLOURS[s]) ? 1 : 0;
        int slot = choose_slot(pos.pieces[c], t, s);
        if (slot < 0) return 0;
        pos.pieces[c] |= 1u << slot;
        pos.piece_square[c][slot] = static_cast<u8>(s);
        pos.slot_bit[s] = 1u << slot;
        const auto& key = ZOBRIST_PIECE_KEYS[piece_key_index(c, t, s)];
        pos.key_a ^= key[0];
        pos.key_b ^= key[1];
    }
    if (!(pos.pieces[WHITE] & 1) || !(pos.pieces[BLACK] & 1)) return 0;

    word = castling_rights_checked(pos, word);
    if (word & 0xffff0000u) {
        Chess960Castling = true;
        for (int i = 0; i < 4; ++i)
            if (file_given(word, CASTLING_RIGHTS[i]))
                CASTLING_ROOK_SQUARES[i] = static_cast<u8>(rook_square_of(word, CASTLING_RIGHTS[i]));
    }

    pos.saved_hanging_sum[WHITE] = pos.saved_hanging_sum[BLACK] = 0;
    pos.hanging_sum[WHITE] = pos.hanging_sum[BLACK] = 0;
    pos.hanging_set[WHITE] = pos.hanging_set[BLACK] = 0;
    board_compute_piece_sets(pos);
    attack_rebuild_all(pos, side);
    attack_update_hanging(pos);

    // A castling rook's square carries its corner's key, so that the key of a
    // lost right does not depend on where the rook stood.
    if (word & CASTLING_BY_FILES)
        for (int i = 0; i < 4; ++i)
            ZOBRIST_SQUARE_KEYS[CASTLING_ROOK_SQUARES[i]] =
                ZOBRIST_SQUARE_KEYS_ORIGINAL[CASTLING_RIGHTS[i].corner];

    // Rights: an absent right marks its rook square moved and keys its
    // corner; a given one clears the rook's and then the king's count (absent
    // rights first, so that no default square overwrites a king or rook).
    for (int i = 0; i < 4; ++i)
        if (!(word & CASTLING_RIGHTS[i].bit)) {
            pos.moved_count[CASTLING_ROOK_SQUARES[i]] = 1;
            pos.key_a ^= ZOBRIST_SQUARE_KEYS_ORIGINAL[CASTLING_RIGHTS[i].corner];
        }
    for (int i = 0; i < 4; ++i)
        if (word & CASTLING_RIGHTS[i].bit) pos.moved_count[CASTLING_ROOK_SQUARES[i]] = 0;
    for (const CastlingRight& r : CASTLING_RIGHTS)
        if (word & r.bit) pos.moved_count[pos.king_square(r.side)] = 0;

    if (word & CASTLING_EP_GIVEN) {
        int s = static_cast<int>(word & 63);
        if (en_passant_valid(pos, side, s)) {
            pos.ep_square = static_cast<u8>(s);
            pos.key_a ^= ZOBRIST_SQUARE_KEYS[s];
        }
    }

    pos.ply = 1;
    pos.last_irreversible_ply = 1;
    // The undo stack starts at the root record, which mirrors the (cleared)
    // start record of the game.
    pos.undo_index = 1;
    pos.snapshot_valid = 0;
    std::memset(&pos.undo[0], 0, 2 * sizeof pos.undo[0]);
    pos.last_to_square = 0;
    pos.last_gain = 0;
    pos.balance_change = pos.balance_shifted = pos.gain_shifted = 0;

    // The side not to move may not stand in check.
    if (board_king_left_attacked(pos, side ^ 1)) return 0;
    return 1;
}

}  // namespace

int board_setup_position(int mode, u32 castling_word) {
    SearchTree& tree = root_tree();
    Position& pos = tree.position;
    ++BoardSetupCount;
    pos.sole_guard_set = 0;
    std::memset(pos.sole_guard_squares, 0, sizeof pos.sole_guard_squares);
    LastBookPly = -1;

    std::memset(&GameRecord[0], 0, 2 * sizeof GameRecord[0]);
    GameRecord[1].move = 1;
    CurrentMoveRecord = &GameRecord[1];

    for (auto& index : tree.movelist_index) index = 0;

    int side = mode;
    if (mode >= 2) {
        std::memcpy(pos.piece_type, START_TYPES.data(), 64);
        std::memcpy(pos.piece_colour, START_COLOURS.data(), 64);
        side = WHITE;
    }
    if (!setup_build(pos, side, castling_word)) return 0;

    bool in_check = pos.opponent_map()[pos.king_square(side)].weights != 0;
    GameRecord[1].check_word = in_check ? UNDO_FLAG_CHECK : 0;
    game_publish_counters(1, pos.ep_square);
    return 1;
}

int board_setup_from_list(const u8* list, u32 castling_word) {
    Position& pos = root_position();
    u8 saved_types[64], saved_colours[64];
    std::memcpy(saved_types, pos.piece_type, 64);
    std::memcpy(saved_colours, pos.piece_colour, 64);
    u32 saved_side = SideToMove, saved_engine = EngineSide;
    i32 saved_base = GamePlyBase;

    u32 counts[2];
    int kings[2];
    if (list[0] == 1) {
        std::memset(pos.piece_type, NO_PIECE, 64);
        std::memset(pos.piece_colour, NO_COLOUR, 64);
        counts[WHITE] = counts[BLACK] = 0;
        kings[WHITE] = kings[BLACK] = 0;
    } else {
        counts[WHITE] = pos.material_signature[WHITE] >> 16;
        counts[BLACK] = pos.material_signature[BLACK] >> 16;
        kings[WHITE] = kings[BLACK] = 1;
    }

    bool plausible = true;
    int move_number = 1, side = WHITE;
    // A list holds at most one triple per square and the closing triple.
    const u8* p = list + 1;
    for (int n = 0;; ++n, p += 3) {
        if (p[0] == PLACEMENT_END) {
            move_number = p[1];
            side = p[2];
            plausible = side == WHITE || side == BLACK;
            break;
        }
        int s = p[0], t = p[1], c = p[2];
        if (n >= 64 || s >= 64 || t < PAWN || t > KING || c > BLACK) {
            plausible = false;
            break;
        }
        if (pos.piece_type[s] != NO_PIECE) {
            int old_colour = pos.piece_colour[s], old_type = pos.piece_type[s];
            if (old_type == KING)
                --kings[old_colour];
            else
                counts[old_colour] -= COUNT_UNIT[old_type];
        }
        pos.piece_type[s] = static_cast<u8>(t);
        pos.piece_colour[s] = static_cast<u8>(c);
        if (t == KING) {
            ++kings[c];
        } else if ((counts[c] & COUNT_MASK[t]) == COUNT_MASK[t]) {
            plausible = false;  // the count field is full
            break;
        } else {
            counts[c] += COUNT_UNIT[t];
        }
    }

    bool refused = false;
    if (plausible) {
        GamePlyBase = 2 * move_number - 2 + (side == BLACK ? 1 : 0);
        SideToMove = OpponentSide = static_cast<u32>(side);
        EngineSide = static_cast<u32>(side ^ 1);
        plausible = kings[WHITE] == 1 && kings[BLACK] == 1 && counts_plausible(counts[WHITE]) &&
                    counts_plausible(counts[BLACK]) && !pawn_on_back_rank(pos.piece_type) &&
                    slots_fit(pos.piece_type, pos.piece_colour);
    }
    if (plausible) {
        game_reset_ply_counters();
        if (board_setup_position(side, castling_word)) {
            GameFromSetup = 1;
            return 1;
        }
        refused = true;
    }

    // Rejected: the previous board again, with the rights and en passant of
    // the word given (none when the build itself refused it).
    std::memcpy(pos.piece_type, saved_types, 64);
    std::memcpy(pos.piece_colour, saved_colours, 64);
    SideToMove = saved_side;
    EngineSide = saved_engine;
    OpponentSide = saved_engine ^ 1;
    GamePlyBase = saved_base;
    game_reset_ply_counters();
    board_setup_position(static_cast<int>(saved_side), refused ? 0 : castling_word);
    GameFromSetup = 1;
    return 0;
}

void game_new_startpos() {
    GameFromSetup = 0;
    GamePlyBase = 0;
    OpponentSide = WHITE;
    EngineSide = BLACK;
    SideToMove = WHITE;
    game_reset_ply_counters();
    board_setup_position(2, CASTLING_ALL);
}

int fen_parse(char* text) {
    fen_remove_comments(text);
    FenFields f;
    fen_split(text, f);
    if (f.count < FEN_MIN_FIELDS) return 0;

    u8 list[PLACEMENT_LIST_SIZE];
    int n = 0;
    list[n++] = 1;
    int king[2] = {-1, -1};
    for (int i = 0; i < 8; ++i) {
        int s = (7 - i) * 8, end = s + 8;
        for (int k = 0; k < f.length[i]; ++k) {
            char ch = f.start[i][k];
            if (s >= end) return 0;  // more than a rank holds
            if (ch >= '1' && ch <= '8') {
                s += ch - '0';
                if (s > end) return 0;
                continue;
            }
            int colour;
            int t = piece_from_letter(ch, colour);
            if (t == NO_PIECE) return 0;
            list[n++] = static_cast<u8>(s);
            list[n++] = static_cast<u8>(t);
            list[n++] = static_cast<u8>(colour);
            if (t == KING) king[colour] = s;
            ++s;
        }
    }

    int side = field_is(f, 8, "w") ? WHITE : BLACK;
    u32 word = 0;
    if (!field_is(f, 9, "-")) {
        for (int k = 0; k < f.length[9]; ++k) {
            char ch = f.start[9][k];
            if (ch == 'K') word |= CASTLING_WHITE_KING;
            else if (ch == 'Q') word |= CASTLING_WHITE_QUEEN;
            else if (ch == 'k') word |= CASTLING_BLACK_KING;
            else if (ch == 'q') word |= CASTLING_BLACK_QUEEN;
            else if (ch >= 'A' && ch <= 'H') {
                int file = ch - 'A';
                word |= CASTLING_BY_FILES;
                if (file < king[WHITE]) {
                    word |= CASTLING_WHITE_QUEEN;
                    set_rook_file(word, CASTLING_FILE_WHITE_QUEEN, file);
                } else {
                    word |= CASTLING_WHITE_KING;
                    set_rook_file(word, CASTLING_FILE_WHITE_KING, file);
                }
            } else if (ch >= 'a' && ch <= 'h') {
                int file = ch - 'a';
                word |= CASTLING_BY_FILES;
                if (file + 56 < king[BLACK]) {
                    word |= CASTLING_BLACK_QUEEN;
                    set_rook_file(word, CASTLING_FILE_BLACK_QUEEN, file);
                } else {
                    word |= CASTLING_BLACK_KING;
                    set_rook_file(word, CASTLING_FILE_BLACK_KING, file);
                }
            }
        }
    }

    // En passant, half-move clock, move number: a malformed field ends the
    // reading, and the set-up goes ahead with what was read.
    int move_number = 1;
    bool reading = true;
    if (!field_is(f, 10, "-")) {
        const char* e = f.start[10];
        char rank_digit = side == WHITE ? '6' : '3';
        if (f.length[10] == 2 && e[0] >= 'a' && e[0] <= 'h' && e[1] == rank_digit)
            word |= CASTLING_EP_GIVEN | static_cast<u32>((e[1] - '1') * 8 + (e[0] - 'a'));
        else
            reading = false;
    }
    if (reading && f.count > 11 && !(f.start[11][0] >= '0' && f.start[11][0] <= '9')) reading = false;
    if (reading && f.count > 12 && f.start[12][0] >= '0' && f.start[12][0] <= '9') {
        // One byte of move number; a number that wraps to 0 counts as 1.
        move_number = parse_saturated(f.start[12], f.length[12]) & 0xff;
        if (move_number < 1) move_number = 1;
    }
    list[n++] = PLACEMENT_END;
    list[n++] = static_cast<u8>(move_number);
    list[n++] = static_cast<u8>(side);

    if (king[WHITE] < 0 || king[BLACK] < 0) return 1;
    return board_setup_from_list(list, word);
}
