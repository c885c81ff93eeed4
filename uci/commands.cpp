// The UCI command handler: the option table and "setoption", "position",
// "go", "ponderhit", "isready", "ucinewgame" and "quit". During a search it
// answers what can be answered at once and refuses as busy (2) what needs an
// idle engine; the reader then stops the search and replays the line.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "board/board.h"
#include "board/game.h"
#include "book/book.h"
#include "search/hash.h"
#include "search/search.h"
#include "search/settings.h"
#include "search/time.h"
#include "tablebase/tablebase.h"
#include "uci/options.h"
#include "platform/console.h"
#include "uci/uci.h"

u32 UciState = 0;
u32 NewGameFlag = 0;
char LastPositionText[INPUT_LINE_SIZE] = "";
char SetUpFenText[SETUP_FEN_SIZE] = "";

namespace {

constexpr const char* BOOL_TEXT[2] = {"false", "true"};

// Ranges of the spin options.
constexpr i32 HASH_MB_MAX = 2048;
constexpr i32 SELECTIVITY_MAX = 7;
constexpr i32 FORWARD_PRUNING_MAX = 15;
constexpr i32 THREAT_DEPTH_MAX = 7;
constexpr i32 TABLEBASE_DEPTH_MAX = 7;
constexpr i32 MULTI_PV_MAX = 127;
constexpr i32 NALIMOV_CACHE_MB_MAX = 256;
// Accepted draw values; the option line announces -100..100.
constexpr i32 DRAW_VALUE_LIMIT = 128;
constexpr i32 BYTES_PER_MB = 1048576;
// A game ends at a "position" that keeps less than two thirds of the last one.
constexpr int GAME_CONTINUES_PLIES = 2;

// Names of the "setoption" name groups, matched in this order.
enum class Option {
    PlayingStyle, BookStyle, Selectivity, SteadySearch, Futility, ForwardPruning, DrawValue,
    RetainHash, SmartSearch, Swindle, Ponder, ClearHash, Hash, UseTablebases, BookLearning,
    PositionLearning, Combinations, HyperModern, ThreatDepth, TablebaseDepth,
    OwnBook, MultiPv, NalimovCache, NalimovPath, BookFile, UciElo, LimitStrength, Chess960,
    GuiTimeLag, VerboseUci, AutoSavePgn, None
};
struct OptionName {
    const char* name;
    Option option;
};
constexpr OptionName FIRST_GROUP[] = {
    {"Playing Style", Option::PlayingStyle},   {"Book Style", Option::BookStyle},
    {"Selectivity", Option::Selectivity},      {"Steady Search", Option::SteadySearch},
    {"Futility", Option::Futility},            {"Forward Pruning", Option::ForwardPruning},
    {"Tolvan Draw Value", Option::DrawValue},  {"Retain Hash", Option::RetainHash},
    {"Smart Search", Option::SmartSearch},     {"Swindle", Option::Swindle},
    {"Ponder", Option::Ponder},                {"Clear Hash", Option::ClearHash},
    {"Hash", Option::Hash},                    {"Use Tablebases", Option::UseTablebases},
    {"Book Learning", Option::BookLearning},   {"Position Learning", Option::PositionLearning},
    {"Combinations", Option::Combinations},    {"Hyper-Modern Play", Option::HyperModern},
    {"Threat Depth", Option::ThreatDepth},     {"Tablebase Depth", Option::TablebaseDepth},
};
constexpr OptionName SECOND_GROUP[] = {
    {"OwnBook", Option::OwnBook},          {"MultiPV", Option::MultiPv},
    {"NalimovCache", Option::NalimovCache}, {"NalimovPath", Option::NalimovPath},
    {"Book File", Option::BookFile},       {"UCI_Elo", Option::UciElo},
    {"UCI_LimitStrength", Option::LimitStrength}, {"UCI_Chess960", Option::Chess960},
    {"GUI Time Lag", Option::GuiTimeLag},  {"Verbose UCI", Option::VerboseUci},
    {"AutoSave PGN", Option::AutoSavePgn},
};

bool busy() { return SearchState > SEARCH_STATE_TIMED_ENDED; }

const char* bool_text(u32 bit) { return BOOL_TEXT[(OptionFlags & bit) != 0]; }

u32 option_field(u32 mask, int shift) { return (OptionFlags & mask) >> shift; }

void set_option_field(u32 mask, int shift, u32 value) {
    search_set_option_word((OptionFlags & ~mask) | ((value << shift) & mask));
}

void set_option_bit(u32 bit, bool on) {
    if (on) search_set_option_word(OptionFlags | bit);
    else search_set_option_word(OptionFlags & ~bit);
}

// Moves the cursor past the word it stands on (up to a blank) and the blanks
// after it; always advances while text is left.
void skip_word(char** cursor) {
    char* c = *cursor;
    while (*c != 0 && *c != ' ') ++c;
    while (*c == ' ') ++c;
    *cursor = c;
}

// Cuts the next word of a move list out of the text; null at its end. Any
// whitespace separates words: a move read with a tab stuck to it would be
// refused, end the list, and the search would play for the wrong side.
char* next_list_word(char** cursor) {
    char* c = *cursor;
    while (std::isspace(static_cast<unsigned char>(*c))) ++c;
    if (*c == 0) {
        *cursor = c;
        return nullptr;
    }
    char* word = c;
    while (*c != 0 && !std::isspace(static_cast<unsigned char>(*c))) ++c;
    if (*c != 0) *c++ = 0;
    *cursor = c;
    return word;
}

// --- "uci" --------------------------------------------------------------------

void print_option_table() {
    uci_print("id name %s\n", EngineName);
    uci_print("id author %s\n", AUTHOR_NAME);
    uci_print("option name Ponder type check default true\n");
    uci_print("option name OwnBook type check default %s\n", bool_text(OPTION_OWN_BOOK));
    uci_print("option name Book File type string default %s\n", BookPath);
    book_print_status();
    u32 book_style = option_field(OPTION_BOOK_STYLE_MASK, OPTION_BOOK_STYLE_SHIFT);
    uci_print("option name Book Style type combo default %s var %s var %s var %s var %s\n",
              book_style < 5 ? BOOK_STYLE_NAMES[book_style] : "", BOOK_STYLE_NAMES[1],
              BOOK_STYLE_NAMES[2], BOOK_STYLE_NAMES[3], BOOK_STYLE_NAMES[4]);
    uci_print("option name Book Learning type check default %s\n", bool_text(OPTION_BOOK_LEARNING));
    uci_print("option name Position Learning type check default %s\n",
              bool_text(OPTION_POSITION_LEARNING));
    uci_print("option name Hash type spin min 1 max 2048 default %ld\n",
              static_cast<long>(HashSizeKb >> 10));
    uci_print("option name Clear Hash type button\n");
    uci_print("option name Retain Hash type check default %s\n", bool_text(OPTION_RETAIN_HASH));
    uci_print("option name Use Tablebases type check default %s\n", bool_text(OPTION_USE_TABLEBASES));
    uci_print("option name Tablebase Depth type spin min 0 max 7 default %d\n",
              static_cast<int>(SearchSettings[3]));
    uci_print("option name NalimovCache type spin min 1 max 256 default %ld\n",
              static_cast<long>(TbCacheBytes / BYTES_PER_MB));
    uci_print("option name NalimovPath type string default %s\n", TbPathList);
    uci_print("option name Tolvan Draw Value type spin min -100 max 100 default %d\n",
              static_cast<int>(-SearchSettings[4]));
    u32 playing_style = option_field(OPTION_PLAYING_STYLE_MASK, OPTION_PLAYING_STYLE_SHIFT);
    uci_print("option name Playing Style type combo default %s var %s var %s var %s\n",
              playing_style < 3 ? PLAYING_STYLE_NAMES[playing_style] : "", PLAYING_STYLE_NAMES[0],
              PLAYING_STYLE_NAMES[1], PLAYING_STYLE_NAMES[2]);
    uci_print("option name Selectivity type spin min 0 max 7 default %ld\n",
              static_cast<long>(option_field(OPTION_SELECTIVITY_MASK, OPTION_SELECTIVITY_SHIFT)));
    uci_print("option name Forward Pruning type spin min 0 max 15 default %ld\n",
              static_cast<long>(SearchSettings[2] >> 4));
    uci_print("option name Threat Depth type spin min 0 max 7 default %ld\n",
              static_cast<long>(-SearchSettings[1]));
    uci_print("option name Smart Search type check default %s\n", bool_text(OPTION_SMART_SEARCH));
    uci_print("option name Futility type check default %s\n", bool_text(OPTION_FUTILITY));
    uci_print("option name Steady Search type check default %s\n", bool_text(OPTION_STEADY_SEARCH));
    uci_print("option name Combinations type check default %s\n", bool_text(OPTION_COMBINATIONS));
    uci_print("option name Hyper-Modern Play type check default %s\n", bool_text(OPTION_HYPER_MODERN));
    uci_print("option name Swindle type check default %s\n", bool_text(OPTION_SWINDLE));
    uci_print("option name GUI Time Lag type check default false\n");
    uci_print("option name Verbose UCI type check default false\n");
    uci_print("option name AutoSave PGN type check default false\n");
    uci_print("option name UCI_Elo type spin min %d max %d default %d\n", static_cast<int>(UciEloMin),
              static_cast<int>(UciEloMax), static_cast<int>(UciElo));
    uci_print("option name UCI_LimitStrength type check default false\n");
    uci_print("option name UCI_Chess960 type check default false\n");
    uci_print("option name MultiPV type spin min 1 max 127 default %d\n", static_cast<int>(MultiPvCount));
    uci_print("uciok\n");
}

// --- "setoption" ------------------------------------------------------------------

Option match_group(char** cursor, const OptionName* group, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (uci_match_keyword(cursor, group[i].name)) return group[i].option;
    return Option::None;
}

// "value" and then "true" or "false": 1 or 0; -1 for anything else.
int check_value(char** cursor) {
    if (!uci_match_keyword(cursor, "value")) return -1;
    if (uci_match_keyword(cursor, "true")) return 1;
    if (uci_match_keyword(cursor, "false")) return 0;
    return -1;
}

// "value" and a number within [low, high] (signed): true with *out set.
bool spin_value(char** cursor, i32 low, i32 high, i32* out) {
    if (!uci_match_keyword(cursor, "value")) return false;
    i32 v = uci_parse_number(*cursor);
    if (v < low || v > high) return false;
    *out = v;
    return true;
}

void set_check_bit(char** cursor, u32 bit) {
    int v = check_value(cursor);
    if (v >= 0) set_option_bit(bit, v == 1);
}

void apply_option(Option option, char** cursor) {
    i32 n = 0;
    int check = 0;
    switch (option) {
        case Option::PlayingStyle:
            if (!uci_match_keyword(cursor, "value")) return;
            for (u32 i = 0; i < 3; ++i)
                if (uci_match_keyword(cursor, PLAYING_STYLE_NAMES[i]))
                    return set_option_field(OPTION_PLAYING_STYLE_MASK, OPTION_PLAYING_STYLE_SHIFT, i);
            return;
        case Option::BookStyle:
            if (!uci_match_keyword(cursor, "value")) return;
            for (u32 i = 1; i < 5; ++i)
                if (uci_match_keyword(cursor, BOOK_STYLE_NAMES[i]))
                    return set_option_field(OPTION_BOOK_STYLE_MASK, OPTION_BOOK_STYLE_SHIFT, i);
            return;
        case Option::Selectivity:
            if (spin_value(cursor, 0, SELECTIVITY_MAX, &n))
                set_option_field(OPTION_SELECTIVITY_MASK, OPTION_SELECTIVITY_SHIFT, static_cast<u32>(n));
            return;
        case Option::SteadySearch: return set_check_bit(cursor, OPTION_STEADY_SEARCH);
        case Option::Futility: return set_check_bit(cursor, OPTION_FUTILITY);
        case Option::SmartSearch: return set_check_bit(cursor, OPTION_SMART_SEARCH);
        case Option::Swindle: return set_check_bit(cursor, OPTION_SWINDLE);
        case Option::Ponder: return set_check_bit(cursor, OPTION_PONDER);
        case Option::UseTablebases: return set_check_bit(cursor, OPTION_USE_TABLEBASES);
        case Option::BookLearning: return set_check_bit(cursor, OPTION_BOOK_LEARNING);
        case Option::Combinations: return set_check_bit(cursor, OPTION_COMBINATIONS);
        case Option::HyperModern: return set_check_bit(cursor, OPTION_HYPER_MODERN);
        case Option::OwnBook: return set_check_bit(cursor, OPTION_OWN_BOOK);
        case Option::GuiTimeLag: return set_check_bit(cursor, OPTION_GUI_TIME_LAG);
        case Option::VerboseUci: return set_check_bit(cursor, OPTION_VERBOSE_UCI);
        case Option::ForwardPruning:
            if (spin_value(cursor, 0, FORWARD_PRUNING_MAX, &n)) search_settings_set_forward_pruning(n * 16);
            return;
        case Option::DrawValue:
            // Score units, truncated toward zero: 128 gives 163.
            if (spin_value(cursor, -DRAW_VALUE_LIMIT, DRAW_VALUE_LIMIT, &n))
                search_settings_set_draw_value(n * 128 / 100);
            return;
        case Option::RetainHash:
            check = check_value(cursor);
            if (check == 1) {
                search_set_option_word(OptionFlags | OPTION_RETAIN_HASH);
            } else if (check == 0 && (OptionFlags & OPTION_RETAIN_HASH)) {
                search_set_option_word(OptionFlags & ~OPTION_RETAIN_HASH);
                hash_clear(0);
            }
            return;
        case Option::ClearHash: return hash_clear(0);
        case Option::Hash:
            if (spin_value(cursor, 1, HASH_MB_MAX, &n) && static_cast<u32>(n) * 1024 != HashSizeKb)
                engine_resize_hash(static_cast<u32>(n) * 1024);
            return;
        case Option::PositionLearning:
            check = check_value(cursor);
            if (check == 1 && !(OptionFlags & OPTION_POSITION_LEARNING)) {
                search_set_option_word(OptionFlags | OPTION_POSITION_LEARNING);
                learn_load_positions();
            } else if (check == 0 && (OptionFlags & OPTION_POSITION_LEARNING)) {
                if (LearnDirty) learn_save_positions();
                search_set_option_word(OptionFlags & ~OPTION_POSITION_LEARNING);
            }
            return;
        case Option::ThreatDepth:
            if (spin_value(cursor, 0, THREAT_DEPTH_MAX, &n)) search_settings_set_threat_depth(n);
            return;
        case Option::TablebaseDepth:
            if (spin_value(cursor, 0, TABLEBASE_DEPTH_MAX, &n)) search_settings_set_tablebase_depth(n);
            return;
        case Option::MultiPv:
            if (spin_value(cursor, 1, MULTI_PV_MAX, &n)) search_set_multipv(static_cast<u8>(n));
            return;
        case Option::NalimovCache:
            if (spin_value(cursor, 1, NALIMOV_CACHE_MB_MAX, &n)) {
                TbCacheBytes = n * BYTES_PER_MB;
                tb_cache_setup(0);
            }
            return;
        case Option::NalimovPath:
            // The rest of the line, blanks included; too long a path is ignored.
            if (uci_match_keyword(cursor, "value") && std::strlen(*cursor) <= TB_PATH_MAX_LENGTH) {
                std::snprintf(TbPathList, sizeof TbPathList, "%s", *cursor);
                tb_cache_setup(1);
            }
            return;
        case Option::BookFile:
            if (uci_match_keyword(cursor, "value") && book_select_file(*cursor)) book_print_status();
            return;
        case Option::UciElo:
            if (spin_value(cursor, UciEloMin, UciEloMax, &n)) {
                UciElo = n;
                if (OptionFlags & OPTION_LIMIT_STRENGTH)
                    StrengthNodeRate = static_cast<i32>(strength_rate_from_elo(n));
            }
            return;
        case Option::LimitStrength:
            check = check_value(cursor);
            if (check == 1) {
                search_set_option_word(OptionFlags | OPTION_LIMIT_STRENGTH);
                StrengthNodeRate = static_cast<i32>(strength_rate_from_elo(UciElo));
            } else if (check == 0) {
                search_set_option_word(OptionFlags & ~OPTION_LIMIT_STRENGTH);
                StrengthNodeRate = 0;
            }
            return;
        case Option::Chess960:
            // Accepted; castling rules follow the FEN of each set-up.
            check_value(cursor);
            return;
        case Option::AutoSavePgn:
            check = check_value(cursor);
            if (check == 1) AutoSaveFlags |= AUTOSAVE_PGN;
            else if (check == 0) AutoSaveFlags &= ~AUTOSAVE_PGN;
            return;
        case Option::None: return;
    }
}

void handle_setoption(char* cursor) {
    Option first = match_group(&cursor, FIRST_GROUP, std::size(FIRST_GROUP));
    if (first != Option::None) apply_option(first, &cursor);
    // The second group is tried whatever the first did, at the cursor as the
    // first group left it.
    Option second = match_group(&cursor, SECOND_GROUP, std::size(SECOND_GROUP));
    if (second != Option::None) apply_option(second, &cursor);
}

// --- "position" ---------------------------------------------------------------

// The first word "moves" of the text, or null.
char* find_moves_word(char* text) {
    char* c = text;
    while (*c != 0) {
        while (*c == ' ' || *c == '\t') ++c;
        if (*c == 0) break;
        char* at = c;
        if (uci_match_keyword(&c, "moves")) return at;
        while (*c != 0 && *c != ' ' && *c != '\t') ++c;
    }
    return nullptr;
}

// Game-end test: the new argument text continues the game when it keeps at
// least two thirds of the last one.
bool continues_game(const char* text) {
    std::size_t last = std::strlen(LastPositionText);
    std::size_t common = 0;
    while (LastPositionText[common] != 0 && LastPositionText[common] == text[common]) ++common;
    return 3 * common / 2 >= last;
}

// Plays the words of a "moves" list; the first word that is no legal move
// ends the list (the moves after it would belong to another game).
void play_move_list(char* cursor) {
    Position& pos = root_position();
    while (char* word = next_list_word(&cursor)) {
        Move m = move_from_text(word);
        if (m == 0) return;
        // The engine's last answer, still recorded after the current ply: a
        // book move confirmed by the GUI keeps the book going.
        if (GamePly + 1 < GAME_RECORD_PLIES) {
            const GameMoveRecord& answer = GameRecord[GamePly + 1];
            if (move_squares(m) == move_squares(answer.move) && (answer.search_flags & GAME_FLAG_BOOK))
                game_set_last_book_ply(GamePly + 1);
        }
        if (!movegen_is_pseudo_legal(pos, static_cast<int>(SideToMove), &m) ||
            !game_play_move(static_cast<int>(SideToMove), m))
            return;
        if (pos.key_a == FirstSearchKey[0] && pos.key_b == FirstSearchKey[1]) game_set_last_book_ply(GamePly - 2);
        GamePlyCount = pos.ply;
        SideToMove ^= 1;
    }
}

// Six fields with one blank between each and nothing else, as a PGN reader
// takes FEN text; trailing blanks are cut. A cut-out comment can leave a
// blank at the start or two in a row, and tabs also separate fields.
bool is_plain_fen(char* text) {
    std::size_t length = std::strlen(text);
    while (length > 0 && std::isspace(static_cast<unsigned char>(text[length - 1]))) text[--length] = 0;
    if (text[0] == ' ' || std::strchr(text, '\t') != nullptr || std::strstr(text, "  ") != nullptr)
        return false;
    int fields = 0;
    for (const char* c = text; *c;) {
        while (*c == ' ' || *c == '\t') ++c;
        if (*c == 0) break;
        ++fields;
        while (*c != 0 && *c != ' ' && *c != '\t') ++c;
    }
    return fields == 6;
}

// The "fen" form: the FEN ends at the word "moves". Returns the text after
// "moves" (null when there is none), or null with *accepted false when the
// set-up did not take place.
char* set_up_from_fen(char* cursor, bool* accepted) {
    while (*cursor == ' ') ++cursor;
    char* moves = find_moves_word(cursor);
    char* after_moves = nullptr;
    if (moves != nullptr) {
        after_moves = moves;
        uci_match_keyword(&after_moves, "moves");
        *moves = 0;  // the FEN text ends here
    }
    // Trailing whitespace is not part of the FEN.
    std::size_t length = std::strlen(cursor);
    while (length > 0 && std::isspace(static_cast<unsigned char>(cursor[length - 1]))) cursor[--length] = 0;
    char fen[INPUT_LINE_SIZE];
    std::snprintf(fen, sizeof fen, "%s", cursor);

    // GameFromSetup tells whether the set-up ran at all: engine_setup_fen leaves it
    // alone when it changes nothing (a rejected text or a missing king).
    const u8 before = GameFromSetup;
    GameFromSetup = 0xff;
    const int result = engine_setup_fen(fen);
    if (GameFromSetup == 0xff) {
        GameFromSetup = before;
        *accepted = false;
        return nullptr;
    }
    *accepted = result == 1;
    // The FEN tag of the game: the text as set-up read it (comments cut
    // out), when it is the six fields a PGN reader expects and fits; else,
    // and for a rejected text (the previous board set up again), the
    // position as it now stands.
    if (std::size_t fen_length = std::strlen(fen);
        result == 1 && is_plain_fen(fen) && fen_length < SETUP_FEN_SIZE)
        std::memcpy(SetUpFenText, fen, fen_length + 1);
    else
        pgn_position_fen(root_position(), SetUpFenText, sizeof SetUpFenText);
    return *accepted ? after_moves : nullptr;
}

// What the time control, the search and learning noted about the plies of
// an ended game. Set-up does not clear the records, and the moves of the next
// game would otherwise show the old times and scores.
void forget_game_notes() {
    for (GameMoveRecord& r : GameRecord) {
        r.score = 0;
        r.search_flags = 0;
        r.learn_value = 0;
        r.clock_ms = 0;
        r.san_depth &= 0x3ff;
    }
}

int handle_position(char* cursor) {
    if (busy()) return 2;
    bool new_game = NewGameFlag != 0;
    if (NewGameFlag == 0 && GamePlyCount > GAME_CONTINUES_PLIES && !continues_game(cursor)) {
        pgn_autosave_game();
        new_game = true;
    }
    if (new_game) forget_game_notes();
    NewGameFlag = 0;
    std::snprintf(LastPositionText, sizeof LastPositionText, "%s", cursor);

    char* moves = cursor;
    if (uci_match_keyword(&cursor, "startpos")) {
        engine_new_game();
        moves = uci_match_keyword(&cursor, "moves") ? cursor : nullptr;
    } else if (uci_match_keyword(&cursor, "fen")) {
        bool accepted = false;
        moves = set_up_from_fen(cursor, &accepted);
    } else {
        // Neither form: the moves are played from the current position.
        moves = uci_match_keyword(&cursor, "moves") ? cursor : nullptr;
    }
    SetUpPlyBase = GamePlyBase;
    if (moves != nullptr) play_move_list(moves);
    return 1;
}

// --- "go" ----------------------------------------------------------------------

int handle_go(char* cursor) {
    if (busy()) return 2;
    // The board says whose move it is. "ponderhit" records a move without
    // playing one, so after it SideToMove names the wrong side until the
    // next "position"; a search for that side plays the opponent's pieces.
    SideToMove = root_position().side_to_move;
    search_moves_clear();
    SearchInfinite = 0;
    limits_reset();
    i32 wtime = 0, btime = 0, winc = 0, binc = 0, movestogo = -1;
    u8 mode = SEARCH_STATE_TIMED;
    auto number = [&cursor]() {
        i32 v = uci_parse_number(cursor);
        skip_word(&cursor);
        return v;
    };
    while (*cursor != 0) {
        if (*cursor == ' ') {
            ++cursor;
        } else if (uci_match_keyword(&cursor, "searchmoves")) {
            while (char* word = next_list_word(&cursor)) {
                Move m = move_from_text(word);
                search_moves_add(m);
            }
        } else if (uci_match_keyword(&cursor, "ponder")) {
            mode = SEARCH_STATE_PONDER;
        } else if (uci_match_keyword(&cursor, "wtime")) {
            wtime = std::max(number(), 1);
        } else if (uci_match_keyword(&cursor, "btime")) {
            btime = std::max(number(), 1);
        } else if (uci_match_keyword(&cursor, "winc")) {
            // A negative increment would read as a huge unsigned one.
            winc = std::max(number(), 0);
        } else if (uci_match_keyword(&cursor, "binc")) {
            binc = std::max(number(), 0);
        } else if (uci_match_keyword(&cursor, "movestogo")) {
            movestogo = number();
        } else if (uci_match_keyword(&cursor, "depth")) {
            i32 d = std::max(number(), 1);
            time_set_mode(0, TIME_MODE_NO_CLOCK);
            limits_set_depth(d);
        } else if (uci_match_keyword(&cursor, "movetime")) {
            time_set_mode(0, TIME_MODE_NO_CLOCK);
            limits_set_movetime(number());
        } else if (uci_match_keyword(&cursor, "infinite")) {
            time_set_mode(0, TIME_MODE_NO_CLOCK);
            SearchInfinite = 1;
        } else if (uci_match_keyword(&cursor, "nodes") || uci_match_keyword(&cursor, "mate")) {
            number();
        } else {
            uci_print("info string unknown UCI go <%s> command\n", cursor);
            skip_word(&cursor);
        }
    }
    if (movestogo == -1) movestogo = 0;
    EngineSide = SideToMove;
    OpponentSide = SideToMove ^ 1;
    if (SideToMove == WHITE && wtime != 0) {
        time_set_control(1, movestogo, static_cast<u32>(wtime), static_cast<u32>(winc), 0);
        time_set_mode(0, TIME_MODE_CLOCK);
    } else if (SideToMove == BLACK && btime != 0) {
        time_set_control(1, movestogo, static_cast<u32>(btime), static_cast<u32>(binc), 0);
        time_set_mode(0, TIME_MODE_CLOCK);
    }
    uci_start_search(static_cast<u8>(SideToMove), mode);
    return 1;
}

void handle_ponderhit() {
    i64 pondered = time_wall_elapsed_ms();
    i32 previous = GamePly >= 1 && GamePly < GAME_RECORD_PLIES ? GameRecord[GamePly - 1].score : 0;
    time_record_move(static_cast<int>(OpponentSide), GamePly, -previous, 0, 0, 0);
    // Only a ponder search turns into a timed one; an idle engine stays idle.
    if (SearchState == SEARCH_STATE_PONDER) search_ponderhit(pondered);
}

}  // namespace

i32 uci_parse_number(const char* text) {
    const char* c = text;
    while (std::isspace(static_cast<unsigned char>(*c))) ++c;
    bool negative = false;
    if (*c == '+' || *c == '-') negative = *c++ == '-';
    i64 v = 0;
    while (*c >= '0' && *c <= '9') {
        v = v * 10 + (*c++ - '0');
        if (v > static_cast<i64>(INT_MAX) + 1) v = static_cast<i64>(INT_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    return static_cast<i32>(v);
}

u32 uci_start_search(u8 side, u8 mode) {
    i64 moves_to_go = BudgetMovesToGo[side & 1];
    i64 time_left = BudgetTimeLeft[side & 1];
    i64 increment = BudgetIncrement;
    time_restart_clocks();
    return search_root(side, mode, OptionFlags, moves_to_go, time_left, increment);
}

int uci_handle_command(char* line) {
    if (line == nullptr) return 0;
    char* cursor = line;
    while (*cursor == ' ') ++cursor;
    if (uci_match_keyword(&cursor, "quit")) {
        if (busy()) return 2;
        // A second "quit" does not save the game again.
        if (QuitFlag == 0) pgn_autosave_game();
        QuitFlag = 1;
        return 1;
    }
    if (uci_match_keyword(&cursor, "uci")) {
        print_option_table();
        UciState = 2;
        return 1;
    }
    if (UciState != 2) return 1;
    if (uci_match_keyword(&cursor, "position")) return handle_position(cursor);
    if (uci_match_keyword(&cursor, "go")) return handle_go(cursor);
    if (uci_match_keyword(&cursor, "ponderhit")) {
        handle_ponderhit();
        return 1;
    }
    if (uci_match_keyword(&cursor, "isready")) {
        // Once a search has been told to stop, the answer waits for its end.
        if (busy() && search_stop_code() != 0) return 2;
        uci_print("readyok\n");
        return 1;
    }
    if (uci_match_keyword(&cursor, "setoption")) {
        char* after = cursor;
        if (uci_match_keyword(&cursor, "name")) {
            if (busy()) return 2;
            handle_setoption(cursor);
            return 1;
        }
        // Without "name" the rest of the line is read as a command of its own.
        cursor = after;
    }
    if (uci_match_keyword(&cursor, "ucinewgame")) {
        if (busy()) return 2;
        pgn_autosave_game();
        NewGameFlag = 1;
        hash_clear(0);
        return 1;
    }
    uci_print("info string unknown UCI <%s> command\n", cursor);
    return 0;
}
