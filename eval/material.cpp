// The material table (special endgame classes, imbalance corrections and
// cannot-win bits for every pair of material classes), built at compile time
// from the lists below, and the game-phase words.
#include <string_view>

#include "board/board.h"
#include "eval/eval.h"

namespace {

// Phase: non-pawn material sums below LOW give 1, from HIGH on 16, between
// them (sum - OFFSET) / STEP, which runs 1 to 15.
constexpr int PHASE_SUM_LOW = 2605;
constexpr int PHASE_SUM_HIGH = 8002;
constexpr int PHASE_SUM_OFFSET = 1858;
constexpr int PHASE_SUM_STEP = 384;
// Trade term: pawns counted for the side ahead in pieces, and the divisor base.
constexpr int TRADE_PAWNS_MAX = 5;
constexpr int TRADE_DIVISOR_BASE = 4208;
// Marks a filled phase key: bit 31 is never set in a material signature, so a
// cleared (or zeroed) key never matches, not even for two bare kings.
constexpr u32 PHASE_KEY_FILLED = 0x80000000u;

// A material is written "K" followed by its men: P, PP, PPP (three or more
// pawns), N, B, R, Q, X (three or more minor pieces) and H (two or more major
// pieces). Returns the MaterialClass, or -1 for a text that names none.
constexpr int class_of_text(std::string_view text) {
    if (text.empty() || text[0] != 'K') return -1;
    int pawns = 0, knights = 0, bishops = 0, rooks = 0, queens = 0;
    bool many_minors = false, many_majors = false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        switch (text[i]) {
            case 'P': ++pawns; break;
            case 'N': ++knights; break;
            case 'B': ++bishops; break;
            case 'R': ++rooks; break;
            case 'Q': ++queens; break;
            case 'X': many_minors = true; break;
            case 'H': many_majors = true; break;
            default: return -1;
        }
    }
    if (pawns > 3 || knights > 2 || bishops > 2 || rooks > 1 || queens > 1) return -1;
    int minor = many_minors ? MINOR_CODE_MANY : minor_code(knights, bishops);
    int major = many_majors ? MAJOR_CODE_MANY : major_code(rooks, queens);
    return MATERIAL_PAWN_INDEX[pawns] | (minor + major) << 2;
}

// Cannot-win bits of an entry: the row side (side to move), the column side.
constexpr u8 ROW_CANNOT_WIN = 0x20;
constexpr u8 COLUMN_CANNOT_WIN = 0x40;
constexpr u8 SPECIAL_ENTRY = 0x80;
constexpr u8 NO_CORRECTION = 16;

constexpr u8 swap_cannot_win(u8 bits) {
    return static_cast<u8>(((bits & ROW_CANNOT_WIN) ? COLUMN_CANNOT_WIN : 0) |
                           ((bits & COLUMN_CANNOT_WIN) ? ROW_CANNOT_WIN : 0));
}

// Special classes given as pairs "row-column"; the exchanged pair gets the
// same class with the cannot-win bits exchanged.
struct SpecialList {
    int endgame_class;
    u8 cannot_win;  // for the pair as written
    std::string_view pairs;
};
constexpr SpecialList SPECIAL_LISTS[] = {
    {CLASS_PAWNS_AGAINST_BISHOP, 0,
     "KP-KBP KP-KBPP KP-KBPPP KPP-KBP KPP-KBPP KPP-KBPPP KPPP-KBP KPPP-KBPP KPPP-KBPPP"},
    {CLASS_KQKP, COLUMN_CANNOT_WIN, "KQ-KP"},
    {CLASS_KRPKR, COLUMN_CANNOT_WIN, "KRP-KR"},
    {CLASS_KRPPKR, COLUMN_CANNOT_WIN, "KRPP-KR"},
    {CLASS_LONE_KING_BISHOP, ROW_CANNOT_WIN, "K-KBP K-KBPP K-KBPPP"},
    {CLASS_PAWN_ENDING, 0, "K-KPP K-KPPP"},
    {CLASS_KPK, ROW_CANNOT_WIN, "K-KP"},
    {CLASS_MINOR_DRAW, ROW_CANNOT_WIN | COLUMN_CANNOT_WIN,
     "K-KNN KN-KN KN-KB KN-KNN KB-KN KB-KB KB-KNN KNN-K KNN-KN KNN-KB"},
    {CLASS_INSUFFICIENT, ROW_CANNOT_WIN | COLUMN_CANNOT_WIN, "K-K K-KN K-KB KN-K KB-K"},
};

// Imbalance corrections in score units for the side to move; the exchanged
// pair gets the opposite value.
struct ImbalanceList {
    int correction;
    std::string_view pairs;
};
constexpr ImbalanceList IMBALANCE_LISTS[] = {
    {-480, "KNN-KP"},
    {-384, "KNN-KPP"},
    {-320, "KQB-KQ"},
    {-288, "KNB-KN KNB-KB KNN-KPPP KBB-KB KX-KNB KX-KBB KRN-KR KRB-KR KRNB-KRN KRNB-KRB "
           "KRNN-KRN KRNN-KRB KRBB-KRB KRX-KRNB KRX-KRNN KRX-KRBB KQ-KR KQN-KQ"},
    {-256, "KN-KP KX-KNN"},
    {-224, "KB-KP KNN-KNP KNN-KBP"},
    {-192, "KR-KB KQB-KQP"},
    {-160, "KN-KPP KN-KRPPP KNB-KNP KNB-KBP KNB-KR KNN-KR KNNP-KB KBB-KBP KBB-KR KX-KNBP "
           "KX-KBBP KR-KN KRN-KNB KRN-KNN KRN-KBB KRN-KRP KRB-KBB KRB-KRP KRNB-KRNP KRNB-KRBP "
           "KRNN-KRNP KRNN-KRBP KRBB-KRN KRBB-KRBP KRX-KRNBP KRX-KRNNP KRX-KRBBP KQ-KNN "
           "KQ-KRP KQ-KRN KQ-KRB KQN-KQP"},
    {-128, "KN-KRPP KNP-KRPPP KB-KPP KB-KRPPP KNNP-KN KBB-KN KX-KNNP"},
    {-96, "KNP-KB KNP-KRPP KNPP-KRPPP KB-KRPP KBP-KB KBP-KRPPP KNN-KNPP KNN-KBPP KRNP-KRN "
          "KRNP-KRB KRB-KNB KQBP-KQN KQBP-KQB"},
    {-64, "KN-KPPP KN-KRP KNP-KN KNPPP-KRPPP KBP-KN KBP-KRPP KBPP-KRPPP KNBP-KNB KNBP-KNN "
          "KNBP-KBB KNNP-KNB KNNP-KNN KNNP-KBB KBBP-KNB KBBP-KNN KBBP-KBB KR-KP KR-KBP "
          "KRBP-KRN KRBP-KRB KRNBP-KRNB KRNBP-KRNN KRNBP-KRBB KRNNP-KRNB KRNNP-KRNN "
          "KRNNP-KRBB KRBBP-KRNB KRBBP-KRNN KRBBP-KRBB KQ-KNB KQ-KBB KQP-KQ KQB-KQPP "
          "KH-KQN KH-KQB"},
    {-32, "KNPP-KRPP KB-KPPP KB-KRP KBPPP-KRPPP KNB-KNPP KNB-KBPP KNB-KRP KNN-KRP KBB-KBPP "
          "KBB-KRP KX-KNBPP KX-KBBPP KR-KNP KRPP-KRP KRN-KNBP KRN-KNNP KRN-KBBP KRN-KRPP "
          "KRB-KNN KRB-KBBP KRB-KRPP KRNB-KRNPP KRNB-KRBPP KRNN-KRNPP KRNN-KRBPP KRBB-KRNP "
          "KRBB-KRBPP KRX-KRNBPP KRX-KRNNPP KRX-KRBBPP KQ-KNNP KQ-KRPP KQ-KRNP KQ-KRBP "
          "KQPP-KQP KQN-KQPP"},
};

// For a row material, the column materials it cannot win against; a star
// marks pairs that neither side can win.
struct CannotWinList {
    std::string_view row;
    std::string_view columns;
};
constexpr CannotWinList CANNOT_WIN_LISTS[] = {
    {"KN", "KP KPP KPPP KNP* KBP* KNB* KNNP KR*"},
    {"KNP", "KN* KB*"},
    {"KB", "KP KPP KPPP KNP* KBP* KNB* KNNP KBB* KR*"},
    {"KBP", "KN* KB*"},
    {"KNB", "KN* KNP KNPP KNPPP KB* KBP KBPP KBPPP KNBP KNNP KBBP KX* KR* KRP KRPP KRPPP "
            "KRN* KRB KQ"},
    {"KNN", "KP KPP KPPP KNP KNPP KNPPP KBP KBPP KBPPP KNBP KNNP KBBP KX* KR* KRP KRPP KRPPP "
            "KRN KRB KQ"},
    {"KBB", "KB* KBP KBPP KBPPP KNBP KNNP KBBP KX* KR* KRP KRPP KRPPP KRN* KRB* KQ"},
    {"KX", "KNB* KNBP KNBPP KNBPPP KNN* KNNP KNNPP KNNPPP KBB* KBBP KBBPP KBBPPP"},
    {"KR", "KN* KNP KNPP KNPPP KB* KBP KBPP KBPPP KNB* KNN* KBB* KRN* KRB* KQ"},
    {"KRN", "KNB* KNBP KNBPP KNBPPP KBB* KBBP KBBPP KBBPPP KR* KRP KRPP KRPPP KRNP KRBP "
            "KRNB* KRNN* KRBB KQ*"},
    {"KRB", "KBB* KBBP KBBPP KBBPPP KR* KRP KRPP KRPPP KRNP KRBP KRNB* KRNN* KRBB* KQ*"},
    {"KRNB", "KRN* KRNP KRNPP KRNPPP KRB* KRBP KRBPP KRBPPP KRNBP KRNNP KRBBP KRX*"},
    {"KRNN", "KRN* KRNP KRNPP KRNPPP KRB* KRBP KRBPP KRBPPP KRNBP KRNNP KRBBP KRX*"},
    {"KRBB", "KRB* KRBP KRBPP KRBPPP KRNBP KRNNP KRBBP KRX*"},
    {"KRX", "KRNB* KRNBP KRNBPP KRNBPPP KRNN* KRNNP KRNNPP KRNNPPP KRBB* KRBBP KRBBPP "
            "KRBBPPP"},
    {"KQ", "KRN* KRNP KRNPP KRNPPP KRB* KRBP KRBPP KRBPPP KQP KQN* KQB*"},
    {"KQN", "KQ* KQP KQPP KQPPP KQBP KH"},
    {"KQB", "KQ* KQP KQPP KQPPP KQBP KH"},
};

// Calls visit(word) for every blank-separated word of a list.
template <typename Visit>
constexpr void for_each_word(std::string_view list, Visit visit) {
    std::size_t at = 0;
    while (at < list.size()) {
        while (at < list.size() && list[at] == ' ') ++at;
        std::size_t end = at;
        while (end < list.size() && list[end] != ' ') ++end;
        if (end > at) visit(list.substr(at, end - at));
        at = end;
    }
}

struct BuiltMaterialTable {
    std::array<u8, MATERIAL_TABLE_SIZE> table;
    int errors;  // texts that name no material, pairs given twice or in conflict
};

// Piece classes 4, 12, 20 and 28 (minor code 4) never occur.
constexpr bool class_occurs(int cls) { return ((cls >> 2) & 7) != 4; }

constexpr BuiltMaterialTable build_material_table() {
    BuiltMaterialTable b{};
    std::array<bool, MATERIAL_TABLE_SIZE> assigned{};
    for (auto& e : b.table) e = NO_CORRECTION;

    auto set_special = [&](int row, int column, int cls, u8 cannot_win) {
        b.table[row * 128 + column] = static_cast<u8>(SPECIAL_ENTRY | cls | cannot_win);
        b.table[column * 128 + row] = static_cast<u8>(SPECIAL_ENTRY | cls | swap_cannot_win(cannot_win));
    };

    // Rules first: a bare king against any pieces, and pawns against pawns.
    const int bare = class_of_text("K");
    for (int c = 0; c < 128; ++c) {
        if (!class_occurs(c)) continue;
        if ((c >> 2) != 0) set_special(bare, c, CLASS_LONE_KING, 0);
    }
    for (int pa = 1; pa <= 3; ++pa)
        for (int pb = 1; pb <= 3; ++pb) set_special(pa, pb, CLASS_PAWN_ENDING, 0);

    // Named special pairs override the rules.
    for (const auto& list : SPECIAL_LISTS)
        for_each_word(list.pairs, [&](std::string_view pair) {
            std::size_t dash = pair.find('-');
            int row = class_of_text(pair.substr(0, dash));
            int column = dash == std::string_view::npos ? -1 : class_of_text(pair.substr(dash + 1));
            if (row < 0 || column < 0) { ++b.errors; return; }
            set_special(row, column, list.endgame_class, list.cannot_win);
        });
    for (int i = 0; i < MATERIAL_TABLE_SIZE; ++i) assigned[i] = (b.table[i] & SPECIAL_ENTRY) != 0;

    for (const auto& list : IMBALANCE_LISTS)
        for_each_word(list.pairs, [&](std::string_view pair) {
            std::size_t dash = pair.find('-');
            int row = class_of_text(pair.substr(0, dash));
            int column = dash == std::string_view::npos ? -1 : class_of_text(pair.substr(dash + 1));
            if (row < 0 || column < 0 || row == column || assigned[row * 128 + column]) {
                ++b.errors;
                return;
            }
            int v = list.correction / 32 + 16;
            b.table[row * 128 + column] = static_cast<u8>(v);
            b.table[column * 128 + row] = static_cast<u8>(32 - v);
            assigned[row * 128 + column] = assigned[column * 128 + row] = true;
        });

    for (const auto& list : CANNOT_WIN_LISTS) {
        int row = class_of_text(list.row);
        if (row < 0) { ++b.errors; continue; }
        for_each_word(list.columns, [&](std::string_view word) {
            bool both = word.back() == '*';
            int column = class_of_text(both ? word.substr(0, word.size() - 1) : word);
            if (column < 0 || (b.table[row * 128 + column] & SPECIAL_ENTRY)) { ++b.errors; return; }
            u8 bits = both ? (ROW_CANNOT_WIN | COLUMN_CANNOT_WIN) : ROW_CANNOT_WIN;
            b.table[row * 128 + column] |= bits;
            b.table[column * 128 + row] |= swap_cannot_win(bits);
        });
    }
    return b;
}

constexpr BuiltMaterialTable BUILT = build_material_table();
static_assert(BUILT.errors == 0, "a material list names no material or repeats a pair");

constexpr u8 entry(std::string_view row, std::string_view column) {
    return BUILT.table[class_of_text(row) * 128 + class_of_text(column)];
}
static_assert(entry("K", "KP") == (SPECIAL_ENTRY | CLASS_KPK | ROW_CANNOT_WIN));
static_assert(entry("KP", "K") == (SPECIAL_ENTRY | CLASS_KPK | COLUMN_CANNOT_WIN));
static_assert(entry("KNN", "KP") == (1 | ROW_CANNOT_WIN) && entry("KP", "KNN") == (31 | COLUMN_CANNOT_WIN));
static_assert(entry("KR", "KR") == NO_CORRECTION);

}  // namespace

constinit const std::array<u8, MATERIAL_TABLE_SIZE> MATERIAL_TABLE = BUILT.table;

void eval_phase_cache_clear(Position* pos) {
    pos->phase_cache_key[WHITE] = 0;
    pos->phase_cache_key[BLACK] = 0;
}

void eval_update_phase(Position* pos) {
    // Keyed by the full signatures: equal material totals can hide different
    // pieces (a rook weighs as much as five pawns).
    u32 key_white = pos->material_signature[WHITE] | PHASE_KEY_FILLED;
    u32 key_black = pos->material_signature[BLACK] | PHASE_KEY_FILLED;
    if (key_white == pos->phase_cache_key[WHITE] && key_black == pos->phase_cache_key[BLACK]) return;
    pos->phase_cache_key[WHITE] = key_white;
    pos->phase_cache_key[BLACK] = key_black;
    pos->trade_term = 0;

    int pawns_white = static_cast<int>(signature_pawns(pos->material_signature[WHITE]));
    int pawns_black = static_cast<int>(signature_pawns(pos->material_signature[BLACK]));
    int np_white = pos->material[WHITE] - 128 * pawns_white;
    int np_black = pos->material[BLACK] - 128 * pawns_black;
    pos->non_pawn_difference = np_white - np_black;
    int sum = np_white + np_black;
    if (np_white != np_black) {
        int k = np_white > np_black ? pawns_white : pawns_black;
        if (k > TRADE_PAWNS_MAX) k = TRADE_PAWNS_MAX;
        pos->trade_term = (k * (np_white - np_black) * 256) / (sum + TRADE_DIVISOR_BASE);
    }
    if (sum < PHASE_SUM_LOW) pos->phase = 1;
    else if (sum >= PHASE_SUM_HIGH) pos->phase = 16;
    else pos->phase = (sum - PHASE_SUM_OFFSET) / PHASE_SUM_STEP;
    pos->phase_half = pos->phase >> 1;
    pos->inverse_phase = 17 - pos->phase;
    pos->inverse_phase_half = pos->inverse_phase >> 1;
    pos->inverse_phase_quarter = pos->inverse_phase >> 2;
    pos->inverse_phase_eighth = pos->inverse_phase >> 3;
}
