// The end of a game and the autosave file: the result judged from the
// engine's own last score, book learning, and the game written in PGN with
// the engine's settings, the time of every move and its score and depth.
// Also the fatal exits, which log their message and end the game the same way.
#include <atomic>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "board/board.h"
#include "board/game.h"
#include "book/book.h"
#include "search/hash.h"
#include "search/search.h"
#include "search/settings.h"
#include "tablebase/tablebase.h"
#include "uci/options.h"
#include "uci/uci.h"

u32 AutoSaveFlags = 0;
u32 AutoSaveGameCount = 0;
i32 SetUpPlyBase = 0;

namespace {

constexpr const char* PGN_RESULT_TEXT[4] = {"*", "1/2-1/2", "1-0", "0-1"};
constexpr const char* ON_OFF_TEXT[2] = {"off", "on"};

// Engine scores (White's view) beyond these decide the result; within the
// inner band the game counts as drawn.
constexpr i32 WIN_SCORE = 256;
constexpr i32 DRAW_SCORE = 95;
constexpr int NO_SIDE = 2;
// A game needs this many plies in the record to be written.
constexpr i32 MIN_WRITTEN_PLIES = 3;
// Move text lines are written once they pass this length.
constexpr int LINE_BREAK = 60;
// Result kind of a checkmate in the record's search flags (bits 8-11).
constexpr u32 RESULT_CHECKMATE = 5;
constexpr int FEN_TEXT_SIZE = 100;

const char* on_off(u32 word, u32 bit) { return ON_OFF_TEXT[(word & bit) != 0]; }

// Appends formatted text at *used without passing the buffer's end.
void append(char* buffer, std::size_t size, std::size_t* used, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void append(char* buffer, std::size_t size, std::size_t* used, const char* format, ...) {
    if (*used >= size) return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer + *used, size - *used, format, args);
    va_end(args);
    if (n > 0) *used = std::min(size - 1, *used + static_cast<std::size_t>(n));
}

// Text from outside inside a tag value: a backslash and a double quote are
// escaped as PGN requires.
void write_tag(FILE* f, const char* name, const char* value) {
    std::fprintf(f, "[%s \"", name);
    for (const char* c = value; *c; ++c) {
        if (*c == '\\' || *c == '"') std::fputc('\\', f);
        std::fputc(*c, f);
    }
    std::fputs("\"]\n", f);
}

// Text from outside inside a comment: a '}' would end the comment early.
void write_comment_text(FILE* f, const char* text) {
    for (const char* c = text; *c; ++c) std::fputc(*c == '}' ? ')' : *c, f);
}

// The position of the root as FEN text: rights from the unmoved kings and
// rooks (rook files under Chess960 rules), the move number from GamePlyBase.
}  // namespace

void pgn_position_fen(const Position& pos, char* out, std::size_t size) {
    constexpr const char* LETTERS = ".PNBRQK";
    std::size_t used = 0;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            int s = rank * 8 + file;
            int type = pos.piece_type[s];
            if (type == NO_PIECE || type > KING) {
                ++empty;
                continue;
            }
            if (empty) append(out, size, &used, "%d", empty);
            empty = 0;
            char letter = LETTERS[type];
            if (pos.piece_colour[s] == BLACK) letter = static_cast<char>(letter - 'A' + 'a');
            append(out, size, &used, "%c", letter);
        }
        if (empty) append(out, size, &used, "%d", empty);
        if (rank > 0) append(out, size, &used, "/");
    }
    append(out, size, &used, " %c ", pos.side_to_move == WHITE ? 'w' : 'b');
    const bool chess960 = (OptionFlags & OPTION_CHESS960_CASTLING) != 0;
    bool any = false;
    for (int side = WHITE; side <= BLACK; ++side) {
        int king = pos.king_square(side);
        int base = side == WHITE ? 0 : 56;
        if (king >= 64 || pos.moved_count[king] != 0) continue;
        // King side first, as FEN writes them.
        for (int wing = 0; wing < 2; ++wing) {
            int rook = chess960 ? CASTLING_ROOK_SQUARES[wing == 0 ? side : 2 + side]
                                : (wing == 0 ? base + 7 : base);
            if (rook >= 64 || pos.piece_type[rook] != ROOK || pos.piece_colour[rook] != side ||
                pos.moved_count[rook] != 0 || rook < base || rook >= base + 8)
                continue;
            if (!chess960 && king != base + 4) continue;
            if (chess960 && (wing == 0 ? rook < king : rook > king)) continue;
            char c = chess960 ? static_cast<char>('A' + (rook & 7)) : (wing == 0 ? 'K' : 'Q');
            if (side == BLACK) c = static_cast<char>(c - 'A' + 'a');
            append(out, size, &used, "%c", c);
            any = true;
        }
    }
    if (!any) append(out, size, &used, "-");
    if (pos.ep_square != 0)
        append(out, size, &used, " %c%c", 'a' + (pos.ep_square & 7), '1' + (pos.ep_square >> 3));
    else
        append(out, size, &used, " -");
    append(out, size, &used, " 0 %d", (GamePlyBase + 2) / 2);
}

namespace {

// The FEN tag of a game whose start is not the text of its "position"
// command: the position at the first kept ply, reached by taking the game's
// moves back and replayed afterwards.
void start_position_fen(char* out, std::size_t size) {
    Position& pos = root_position();
    const i32 ply = GamePly;
    while (GamePly > 1) {
        i32 before = GamePly;
        game_take_back_move();
        if (GamePly == before) break;
    }
    pgn_position_fen(pos, out, size);
    while (GamePly < ply && game_play_move(static_cast<int>(pos.side_to_move), 0)) {}
}

// The game starts on a line of its own after a blank line, whatever was
// appended before it (a fatal message ends without a newline).
void start_after_blank_line(FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return;
    long size = std::ftell(f);
    if (size <= 0) return;
    char tail[2] = {0, 0};
    long n = size >= 2 ? 2 : 1;
    if (std::fseek(f, -n, SEEK_END) != 0 || std::fread(tail, 1, static_cast<std::size_t>(n), f) != static_cast<std::size_t>(n))
        return;
    std::fseek(f, 0, SEEK_END);
    if (n == 2 && tail[0] == '\n' && tail[1] == '\n') return;
    if (tail[n - 1] == '\n') std::fputc('\n', f);
    else std::fputs("\n\n", f);
}

void write_settings(FILE* f) {
    const u32 w = static_cast<u32>(SearchSettings[0]);
    std::fprintf(f, "{CT=%d Hash %ldMb, RetHsh=%s, PosLrn=%s Tbs %d/%ldMb/d=%d L=%s\n", 1,
                 static_cast<long>(HashSizeKb >> 10), on_off(w, OPTION_RETAIN_HASH),
                 on_off(w, OPTION_POSITION_LEARNING), static_cast<int>(TbMaxMen),
                 static_cast<long>(TbCacheBytes / 1048576), static_cast<int>(SearchSettings[3]),
                 on_off(w, OPTION_GUI_TIME_LAG));
    u32 playing = (w & OPTION_PLAYING_STYLE_MASK) >> OPTION_PLAYING_STYLE_SHIFT;
    std::fprintf(f, "Sel=%d Fut=%s ss=%s fp=%d td=%d smart=%s comb=%s %s HM=%s draw=%d swdl=%s\n",
                 static_cast<int>((w & OPTION_SELECTIVITY_MASK) >> OPTION_SELECTIVITY_SHIFT),
                 on_off(w, OPTION_FUTILITY), on_off(w, OPTION_STEADY_SEARCH),
                 static_cast<int>(SearchSettings[2] >> 4), static_cast<int>(-SearchSettings[1]),
                 on_off(w, OPTION_SMART_SEARCH), on_off(w, OPTION_COMBINATIONS),
                 playing < 3 ? PLAYING_STYLE_NAMES[playing] : "", on_off(w, OPTION_HYPER_MODERN),
                 static_cast<int>(-SearchSettings[4]), on_off(w, OPTION_SWINDLE));
    write_comment_text(f, BookPath);
    u32 style = (w & OPTION_BOOK_STYLE_MASK) >> OPTION_BOOK_STYLE_SHIFT;
    std::fprintf(f, " Book=%s/%s Pos=%d BkLrn=%s mpv=%d}\n", on_off(w, OPTION_OWN_BOOK),
                 style < 5 ? BOOK_STYLE_NAMES[style] : "", static_cast<int>(BookRecordCount),
                 on_off(w, OPTION_BOOK_LEARNING), static_cast<int>(MultiPvCount));
}

// One move entry: number, SAN, clock and, for a move the engine searched,
// its score and depth. Clears the searched flag of the ply.
void append_move(char* line, std::size_t size, std::size_t* used, i32 p, bool first) {
    const GameRecordSnapshot s = game_record_get(p);
    const i32 n = p + GamePlyBase;
    char san[24];
    std::snprintf(san, sizeof san, "%s", move_to_text(s.move, (s.san_depth & 0x1fu) | TEXT_SAN | TEXT_NO_FILL));
    std::size_t length = std::strlen(san);
    if (((s.search_flags >> 8) & 0xf) == RESULT_CHECKMATE && length > 0 && san[length - 1] == '+')
        san[length - 1] = '#';
    if (n % 2 == 0) append(line, size, used, "%d.", n / 2);
    else if (first) append(line, size, used, "%d...", n / 2);
    append(line, size, used, "%s ", san);

    long secs = s.move_time_ms > 0 ? static_cast<long>(s.move_time_ms / 1000) : 0;
    if (secs <= 59) append(line, size, used, "{%ld", secs);
    else if (secs < 3600) append(line, size, used, "{%ld:%02ld", secs / 60, secs % 60);
    else append(line, size, used, "{%01ld:%02ld:%02ld", secs / 3600, secs / 60 % 60, secs % 60);

    if (!(s.search_flags & GAME_FLAG_SEARCHED)) {
        append(line, size, used, "} ");
        return;
    }
    game_record_clear_flags(p, GAME_FLAG_SEARCHED);
    const i32 score = s.side == BLACK ? -s.score : s.score;
    const int depth = s.san_depth >> 10;
    if (score > -MATE_BOUND && score < MATE_BOUND) {
        int cp = score * 100 / 128;
        if (cp < 0) append(line, size, used, " -%d.%02d/%d} ", -cp / 100, -cp % 100, depth);
        else append(line, size, used, " %d.%02d/%d} ", cp / 100, cp % 100, depth);
    } else if (score == MATE_BOUND || score == -MATE_BOUND) {
        // Exactly the bound: a mate of unknown distance.
        append(line, size, used, " MATE N/%d} ", depth);
    } else if (score < -MATE_BOUND) {
        // Moves until mated; the sign is the text's own.
        append(line, size, used, " -M%d/%d} ", (score + MATE_SCORE) >> 1, depth);
    } else {
        append(line, size, used, " +M%d/%d} ", (MATE_SCORE + 1 - score) >> 1, depth);
    }
}

}  // namespace

void pgn_date_text(std::time_t now, char* out, std::size_t size) {
    std::tm local;
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) {
        std::snprintf(out, size, "????.??.??");
        return;
    }
    std::snprintf(out, size, "%04d.%02d.%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

int pgn_write_game(FILE* f, const char* event, int engine_side, int round, int result) {
    const char* result_text = PGN_RESULT_TEXT[result >= 0 && result < 4 ? result : 0];
    write_tag(f, "Event", event);
    std::fputs("[Site \"\"]\n", f);
    char date[40];  // wide enough for any int fields: no truncation warning
    pgn_date_text(std::time(nullptr), date, sizeof date);
    std::fprintf(f, "[Date \"%s\"]\n", date);
    std::fprintf(f, "[Round \"%d\"]\n", round);
    const bool limited = StrengthNodeRate != 0;
    if (engine_side == 0) {
        write_tag(f, "White", EngineName);
        std::fputs("[Black \"Player\"]\n", f);
        if (limited) std::fprintf(f, "[WhiteElo \"%d\"]\n", static_cast<int>(UciElo));
    } else {
        std::fputs("[White \"Player\"]\n", f);
        write_tag(f, "Black", EngineName);
        if (limited) std::fprintf(f, "[BlackElo \"%d\"]\n", static_cast<int>(UciElo));
    }
    std::fprintf(f, "[Result \"%s\"]\n", result_text);
    // A game whose oldest plies were dropped from the record starts at the
    // first kept one.
    const bool rebased = GamePlyBase != SetUpPlyBase;
    if (GameFromSetup == 1 || rebased) {
        char fen[FEN_TEXT_SIZE];
        if (rebased || SetUpFenText[0] == 0) start_position_fen(fen, sizeof fen);
        else std::snprintf(fen, sizeof fen, "%s", SetUpFenText);
        std::fputs("[SetUp \"1\"]\n", f);
        write_tag(f, "FEN", fen);
    }
    write_settings(f);
    if (GamePlyCount < 2) {
        std::fprintf(f, "%s\n\n", result_text);
        return 1;
    }
    char line[160];
    std::size_t used = 0;
    line[0] = 0;
    const i32 last = GamePlyCount < GAME_RECORD_PLIES ? GamePlyCount : GAME_RECORD_PLIES - 1;
    for (i32 p = 2; p <= last; ++p) {
        append_move(line, sizeof line, &used, p, p == 2);
        if (used > LINE_BREAK) {
            std::fprintf(f, "%s\n", line);
            used = 0;
            line[0] = 0;
        }
    }
    if (used > 0) std::fprintf(f, "%s\n", line);
    std::fprintf(f, "%s\n\n", result_text);
    return 1;
}

int pgn_autosave_game() {
    int side = NO_SIDE;
    int result = GAME_RESULT_NONE;
    // After a search the engine's move stays recorded after the current one,
    // even once it has been taken back.
    const i32 current = GamePly >= 0 && GamePly < GAME_RECORD_PLIES - 1 ? GamePly : 0;
    const GameMoveRecord& next = GameRecord[current + 1];
    const GameMoveRecord& now = GameRecord[current];
    if (next.search_flags & GAME_FLAG_SEARCHED) {
        side = next.side & 1;
        i32 s = side == BLACK ? -next.score : next.score;
        if (s > WIN_SCORE) result = GAME_RESULT_WHITE_WON;
        else if (s < -WIN_SCORE) result = GAME_RESULT_BLACK_WON;
        else if (s >= -DRAW_SCORE && s <= DRAW_SCORE) result = GAME_RESULT_DRAW;
        book_learn_game(side, result);
    } else if (now.search_flags & GAME_FLAG_SEARCHED) {
        side = now.side & 1;
        book_learn_game(side, GAME_RESULT_NONE);
    } else {
        // No learning: the book marks of this game must not count in the next.
        book_forget_game();
    }
    AutoSaveGameCount += 1;
    if (!(AutoSaveFlags & AUTOSAVE_PGN) || GamePlyCount < MIN_WRITTEN_PLIES) return 1;
    FILE* f = std::fopen(AUTOSAVE_PGN_FILE, "a+");
    if (f == nullptr) return 1;
    start_after_blank_line(f);
    pgn_write_game(f, AUTOSAVE_PGN_FILE, side, static_cast<int>(AutoSaveGameCount), result);
    std::fclose(f);
    return 1;
}

// --- fatal exits ---------------------------------------------------------------

namespace {

std::atomic<bool> FatalExitRunning{false};
thread_local bool FatalExitOnThisThread = false;

// Appends the message to a file, when it opens.
void append_message(const char* name, const char* message) {
    FILE* f = std::fopen(name, "a+");
    if (f == nullptr) return;
    std::fputs(message, f);
    std::fclose(f);
}

[[noreturn]] void fatal_exit(const char* message) {
    if (FatalExitRunning.exchange(true)) {
        // Raised again while the first one runs: on its own thread (from the
        // game end) it ends the process at once; another thread waits for
        // the first one to end it.
        if (FatalExitOnThisThread) _exit(1);
        for (;;) pause();
    }
    FatalExitOnThisThread = true;
    append_message("debug.txt", message);
    append_message(AUTOSAVE_PGN_FILE, message);
    if (EngineStarted) pgn_autosave_game();
    std::fflush(stdout);
    // Other threads may still use what destructors would free.
    _exit(1);
}

constexpr int FATAL_MESSAGE_SIZE = 1024;

}  // namespace

// The formats are the callers' own constants; names and numbers from outside
// are only ever their arguments.
void util_fatal_exit(const char* format, const char* argument) {
    char message[FATAL_MESSAGE_SIZE];
    std::snprintf(message, sizeof message, format, argument);
    fatal_exit(message);
}

void util_fatal_exit_nomem(const char* format, int argument) {
    char message[FATAL_MESSAGE_SIZE];
    std::snprintf(message, sizeof message, format, argument);
    fatal_exit(message);
}

void util_fatal_exit2(const char* format, const char* argument, int argument2) {
    char message[FATAL_MESSAGE_SIZE];
    std::snprintf(message, sizeof message, format, argument, argument2);
    fatal_exit(message);
}
