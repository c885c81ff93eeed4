// Search information: PV lines, depth, current move and node lines, and the
// final line pair with "bestmove". Each text leaves in one uci_print call.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "platform/console.h"
#include "search/hash.h"
#include "search/info.h"
#include "search/search.h"
#include "search/settings.h"
#include "tablebase/tablebase.h"

namespace {

// The last PV line or final text: header and 63 moves of six characters fit.
constexpr int OUTPUT_LINE_SIZE = 608;
char OutputLine[OUTPUT_LINE_SIZE];

// Score text suffix by root status.
constexpr const char* BOUND_SUFFIX[8] = {"", "", " upperbound ", "", "", "", " lowerbound ", ""};

// Scores beyond this are shown as mates.
constexpr int MATE_TEXT_BOUND = 7799;

i64 hashfull() { return hash_full_permille(); }

// Appends formatted text at *used, never past the buffer; false when it did
// not fit (the buffer then ends where it was).
bool append(char* buffer, int size, int* used, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
bool append(char* buffer, int size, int* used, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer + *used, static_cast<std::size_t>(size - *used), format, args);
    va_end(args);
    if (n < 0 || n >= size - *used) {
        buffer[*used] = 0;
        return false;
    }
    *used += n;
    return true;
}

}  // namespace

char* uci_score_text(char* out, int size, int score, int bound) {
    if (score > MATE_TEXT_BOUND) {
        std::snprintf(out, static_cast<std::size_t>(size), "mate %d", (MATE_SCORE + 1 - score) >> 1);
    } else if (score < -MATE_TEXT_BOUND) {
        std::snprintf(out, static_cast<std::size_t>(size), "mate %d", -((score + MATE_SCORE) >> 1));
    } else {
        const char* suffix = (bound >= 0 && bound < 8) ? BOUND_SUFFIX[bound] : "";
        // Truncated toward zero: -1 unit shows as 0, -129 as -100.
        std::snprintf(out, static_cast<std::size_t>(size), "cp %d%s", score * 100 / 128, suffix);
    }
    return out;
}

void uci_print_currmove(int number, Move move) {
    uci_print("info currmovenumber %d currmove %s\n", number, move_to_text(move, MOVE_TEXT_UCI));
}

void uci_print_depth(int depth, int seldepth) {
    uci_print("info depth %d seldepth %d\n", depth, seldepth);
}

void uci_print_nodes(i64 nps) {
    uci_print("info nodes %llu nps %lld hashfull %lld\n",
              static_cast<unsigned long long>(search_node_count()),
              static_cast<long long>(nps), static_cast<long long>(hashfull()));
    InfoPollCount = 0;
}

void uci_print_pv(const u16* pv, int multipv, int bound, int score, int depth, int seldepth) {
    if (SearchState == SEARCH_STATE_MEASURE) return;
    i64 t = time_wall_elapsed_ms();
    char score_text[32];
    uci_score_text(score_text, sizeof score_text, score, bound);
    int used = 0;
    append(OutputLine, OUTPUT_LINE_SIZE, &used, "info ");
    if (multipv != 0) append(OutputLine, OUTPUT_LINE_SIZE, &used, "multipv %d ", multipv);
    append(OutputLine, OUTPUT_LINE_SIZE, &used,
           "depth %d seldepth %d time %lld nodes %llu nps %lld score %s", depth, seldepth,
           static_cast<long long>(t),
           static_cast<unsigned long long>(search_node_count()),
           static_cast<long long>(CurrentNps), score_text);
    if (const u32 hits = tb_hits(); hits != 0) append(OutputLine, OUTPUT_LINE_SIZE, &used, " tbhits %u", hits);
    append(OutputLine, OUTPUT_LINE_SIZE, &used, " pv ");
    // A line too long for the buffer loses its last moves, never the buffer.
    for (int i = 1; pv[i] != 0; ++i)
        if (!append(OutputLine, OUTPUT_LINE_SIZE, &used, "%s", move_to_text(pv[i], MOVE_TEXT_UCI)))
            break;
    uci_print("%s\n", OutputLine);
    InfoPollCount = 0;
}

void uci_print_bestmove(Move best, Move ponder) {
    i64 time = time_wall_elapsed_ms() + 1;
    i64 cpu = time_cpu_elapsed_ms();
    i64 cpuload = time == 0 ? 1000 : cpu * 1000 / time;
    int used = 0;
    append(OutputLine, OUTPUT_LINE_SIZE, &used,
           "info nps %lld nodes %llu cpuload %lld hashfull %lld time %lld\nbestmove %s",
           static_cast<long long>(CurrentNps),
           static_cast<unsigned long long>(search_node_count()),
           static_cast<long long>(cpuload), static_cast<long long>(hashfull()),
           static_cast<long long>(time), best == 0 ? "0000 " : move_to_text(best, MOVE_TEXT_UCI));
    if (ponder != 0 && best != 0)
        append(OutputLine, OUTPUT_LINE_SIZE, &used, " ponder %s", move_to_text(ponder, MOVE_TEXT_UCI));
    uci_print("%s\n", OutputLine);
}
