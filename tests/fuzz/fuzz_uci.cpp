// Whole command lines through the UCI command handler, from an idle engine
// after "uci": the input is split into lines as the console splits them (LF
// or CR LF, a NUL ends the command, over-long lines cut at 4095 characters).
// After every line the engine is idle again (nothing is busy), the root
// position is consistent with one king a side and the side that moved not
// in check, and the game record is in step; after a "go" the engine has
// answered exactly one "bestmove", a legal move of the position searched
// ("0000" only when it has none, or "searchmoves" named none).
//
// Kept out, so that a run stays fast and stays in its folder: every search
// stops at depth 1 (pondering and "infinite" too), the strength limit's
// sleeps are off, lines naming Hash with a number above 1 (the size held: a
// new table is fresh memory, some 0.1 s a resize here; the resize has its
// own tests) or NalimovCache with one above 2, and lines naming a Book File
// or NalimovPath with a '/' are not handed on.
// The engine's files (autosave, learning) go to a private folder, emptied
// before every input.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/game.h"
#include "book/book.h"
#include "search/hash.h"
#include "search/search.h"
#include "search/settings.h"
#include "search/time.h"
#include "tablebase/tablebase.h"
#include "tests/common/test_moves.h"
#include "tests/fuzz/harness.h"
#include "uci/options.h"
#include "uci/uci.h"

namespace {

constexpr i32 DEPTH_CAP = 1;
// The option's smallest size: "Hash value 1" keeps the table.
constexpr u32 HASH_KB = 1024;
constexpr long HASH_CAP_MB = 1;
constexpr long CACHE_CAP_MB = 2;

bool Trace = false;
// Standard output goes to this file, read back after every "go". It has no
// name once open, so that no "Book File" can name it.
int OutputFd = -1;
char DefaultBookPath[BOOK_PATH_SIZE];
char DefaultTbPath[TB_PATH_SIZE];
i32 DefaultTbCache, DefaultElo, DefaultEloMin, DefaultEloMax;

std::string lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool any_number_above(const std::string& text, long cap) {
    for (std::size_t i = 0; i < text.size();) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        long v = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            v = std::min<long>(v * 10 + (text[i] - '0'), 1000000);
            ++i;
        }
        if (v > cap) return true;
    }
    return false;
}

// Lines that would make big tables or reach outside the working folder.
bool kept_out(const std::string& command) {
    const std::string l = lower(command);
    if (l.find("hash") != std::string::npos && any_number_above(l, HASH_CAP_MB)) return true;
    if (l.find("nalimovcache") != std::string::npos && any_number_above(l, CACHE_CAP_MB)) return true;
    return (l.find("book file") != std::string::npos || l.find("nalimovpath") != std::string::npos) &&
           l.find('/') != std::string::npos;
}

bool is_go(const std::string& command) {
    std::vector<char> text(command.begin(), command.end());
    text.push_back(0);
    char* cursor = text.data();
    while (*cursor == ' ') ++cursor;
    return uci_match_keyword(&cursor, "go") == 1;
}

off_t output_end() { return lseek(OutputFd, 0, SEEK_END); }

std::string output_since(off_t from) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    off_t at = from;
    while ((n = pread(OutputFd, buffer, sizeof buffer, at)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return text;
}

// The idle engine of a program that has just answered "uci".
void reset_engine() {
    fuzz_clear_folder();
    if (ftruncate(OutputFd, 0) != 0) std::abort();
    QuitFlag = 0;
    PendingLine = 0;
    UciState = 2;
    NewGameFlag = 0;
    LastPositionText[0] = 0;
    SetUpFenText[0] = 0;
    OptionFlags = OPTION_DEFAULTS;
    search_settings_reset();
    MultiPvCount = 1;
    AutoSaveFlags = 0;
    StrengthNodeRate = 0;
    UciElo = DefaultElo;
    UciEloMin = DefaultEloMin;
    UciEloMax = DefaultEloMax;
    if (std::strcmp(TbPathList, DefaultTbPath) != 0 || TbCacheBytes != DefaultTbCache) {
        std::snprintf(TbPathList, sizeof TbPathList, "%s", DefaultTbPath);
        TbCacheBytes = DefaultTbCache;
        // With no table registered (a fuzzed path finds none) the scan would
        // find none again and leave everything as it is.
        if (TbMaxMen != 0) tb_cache_setup(1);
    }
    std::snprintf(BookPath, sizeof BookPath, "%s", DefaultBookPath);
    BookStatus = 0;
    book_open(BookPath);
    LearnCount = 0;
    LearnDirty = 0;
    if (HashSizeKb != HASH_KB) engine_resize_hash(HASH_KB);
    hash_clear(1);
    limits_reset();
    time_clear_controls();
    time_set_mode(1, TIME_MODE_NO_CLOCK);
    engine_new_game();
    util_random_seed(0x5eed);
    SearchState = SEARCH_STATE_IDLE;
    search_set_stop(0);
}

void check_bestmove(const std::string& command, const std::string& output, const std::vector<std::string>& legal) {
    std::size_t count = 0, at = 0, found = std::string::npos;
    while ((at = output.find("bestmove ", at)) != std::string::npos) {
        if (at == 0 || output[at - 1] == '\n') {
            ++count;
            found = at;
        }
        at += 9;
    }
    FUZZ_CHECK(count == 1, "%zu bestmove lines after: %s", count, command.c_str());
    std::size_t start = found + 9, end = start;
    while (end < output.size() && output[end] != ' ' && output[end] != '\n') ++end;
    const std::string move = output.substr(start, end - start);
    if (move == "0000") {
        FUZZ_CHECK(legal.empty() || lower(command).find("searchmoves") != std::string::npos,
                   "bestmove 0000 with %zu legal moves after: %s", legal.size(), command.c_str());
        return;
    }
    FUZZ_CHECK(std::find(legal.begin(), legal.end(), move) != legal.end(), "bestmove %s is not legal after: %s",
               move.c_str(), command.c_str());
}

// Returns false once "quit" has ended the program.
bool run_command(const std::string& command) {
    if (kept_out(command)) return true;
    if (Trace) std::fprintf(stderr, "> %s\n", command.c_str());
    if (command == "stop") {
        search_stop_command();
        return true;
    }
    const bool go = is_go(command);
    std::vector<std::string> legal;
    if (go)
        for (Move m : test_legal_moves(root_position()))
            legal.push_back(move_to_text(m, TEXT_COORDINATE | TEXT_NO_FILL));
    const off_t before = output_end();
    std::vector<char> line(command.begin(), command.end());
    line.push_back(0);
    const int code = uci_handle_command(line.data());
    // The strength limit holds searches back by sleeping.
    StrengthNodeRate = 0;

    FUZZ_CHECK(code != 2, "busy while idle: %s", command.c_str());
    FUZZ_CHECK(SearchState <= SEARCH_STATE_TIMED_ENDED, "search state %u after: %s", SearchState, command.c_str());
    const std::string fault = fuzz_position_fault(root_position());
    FUZZ_CHECK(fault.empty(), "%s after: %s", fault.c_str(), command.c_str());
    FUZZ_CHECK(GamePly >= 1 && GamePly < GAME_RECORD_PLIES && CurrentMoveRecord == &GameRecord[GamePly],
               "game record out of step (ply %d) after: %s", static_cast<int>(GamePly), command.c_str());
    if (go) check_bestmove(command, output_since(before), legal);
    return QuitFlag == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string& folder = fuzz_enter_temp_folder();
    Trace = std::getenv("TOLVAN_FUZZ_TRACE") != nullptr;
    const std::string output = folder + "/stdout";
    OutputFd = open(output.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (OutputFd < 0 || dup2(OutputFd, 1) < 0 || unlink(output.c_str()) != 0) std::abort();
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    fuzz_engine_init(HASH_KB);
    SearchDepthCap = DEPTH_CAP;
    std::snprintf(DefaultBookPath, sizeof DefaultBookPath, "%s", BookPath);
    std::snprintf(DefaultTbPath, sizeof DefaultTbPath, "%s", TbPathList);
    DefaultTbCache = TbCacheBytes;
    DefaultElo = UciElo;
    DefaultEloMin = UciEloMin;
    DefaultEloMax = UciEloMax;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reset_engine();
    std::size_t at = 0;
    while (at < size) {
        // One line as the console reads it: at most 4095 characters, up to
        // and with its LF, which is dropped with a CR before it.
        std::size_t end = at;
        while (end < size && end - at < INPUT_LINE_SIZE - 1 && data[end] != '\n') ++end;
        std::size_t length = end - at;
        const bool newline = end < size && data[end] == '\n' && end - at < INPUT_LINE_SIZE - 1;
        if (newline && length > 0 && data[end - 1] == '\r') --length;
        if (!run_command(fuzz_text(data + at, length, INPUT_LINE_SIZE - 1))) break;
        at = end + (newline ? 1 : 0);
    }
    return 0;
}
