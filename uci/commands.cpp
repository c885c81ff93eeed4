// The UCI command handler: "uci" and "setoption" (through the option table),
// "position", "go", "ponderhit", "isready", "ucinewgame" and "quit". During a search it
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
#include "platform/console.h"
#include "uci/options.h"
#include "uci/uci.h"

u32 UciState = 0;
u32 NewGameFlag = 0;
char LastPositionText[INPUT_LINE_SIZE] = "";
char SetUpFenText[SETUP_FEN_SIZE] = "";

namespace {

// A game ends at a "position" that keeps less than two thirds of the last one.
constexpr int GAME_CONTINUES_PLIES = 2;

bool busy() { return SearchState > SEARCH_STATE_TIMED_ENDED; }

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
        game_count_ply(pos.ply, 0);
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

    // A rejected text or a missing king sets nothing up.
    const u32 setups = BoardSetupCount;
    const int result = engine_setup_fen(fen);
    if (BoardSetupCount == setups) {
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

int handle_position(char* cursor) {
    if (busy()) return 2;
    bool new_game = NewGameFlag != 0;
    if (NewGameFlag == 0 && GamePlyCount > GAME_CONTINUES_PLIES && !continues_game(cursor)) {
        pgn_autosave_game();
        new_game = true;
    }
    // What the time control, the search and learning noted about the plies of
    // an ended game. Set-up does not clear the records, and the moves of the
    // next game would otherwise show the old times and scores.
    if (new_game) game_records_forget_notes();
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
    // The board says whose move it is. A "ponderhit" without a ponder search
    // records a move without playing one, so after it SideToMove names the
    // wrong side until the next "position"; a search for that side plays the
    // opponent's pieces.
    game_set_side_to_move(root_position().side_to_move);
    search_moves_clear();
    search_set_infinite(false);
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
            search_set_infinite(true);
        } else if (uci_match_keyword(&cursor, "nodes") || uci_match_keyword(&cursor, "mate")) {
            number();
        } else {
            uci_print("info string unknown UCI go <%s> command\n", cursor);
            skip_word(&cursor);
        }
    }
    if (movestogo == -1) movestogo = 0;
    game_set_engine_side(SideToMove);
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
    if (SearchState == SEARCH_STATE_PONDER) {
        // The pondered move came with the position and is on the board: the
        // engine is still to move, and the move it plays at the end counts
        // for its side.
        game_set_side_to_move(EngineSide);
        search_ponderhit(pondered);
    }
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
        uci_print("id name %s\n", EngineName);
        uci_print("id author %s\n", AUTHOR_NAME);
        uci_print_options();
        uci_print("uciok\n");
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
            uci_set_option(cursor);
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
