// tolvan-book [--max-ply N] [--min-games K] -o OUT FILE...
// Makes the engine's opening book OUT from Polyglot books (.bin) or from PGN
// games (.pgn); several files of one kind are merged.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "bookmaker/bookmaker.h"

namespace {

// The usage on standard output when asked for, after the problem on
// standard error otherwise.
int usage(const char* problem) {
    // Always returns 2, so an option error can return it from main; the help path ignores it and
    // exits 0.
    FILE* out = problem != nullptr ? stderr : stdout;
    if (problem != nullptr) std::fprintf(stderr, "tolvan-book: %s\n", problem);
    std::fprintf(out,
                 "usage: tolvan-book [--max-ply N] [--min-games K] -o OUT FILE...\n"
                 "  FILE    Polyglot books (.bin) or PGN games (.pgn), not both kinds in one run\n"
                 "  -o OUT  the book to write (the engine's default name is V11Book2.vqz)\n"
                 "  --max-ply N    moves taken from the first N plies (1 to %d; PGN default %d,\n"
                 "                 Polyglot default every position the book reaches)\n"
                 "  --min-games K  PGN: a move is kept when K games played it (1 to %u, default %u)\n",
                 BOOKMAKER_MAX_PLY_LIMIT, BOOKMAKER_DEFAULT_MAX_PLY, BOOKMAKER_MIN_GAMES_LIMIT,
                 BOOKMAKER_DEFAULT_MIN_GAMES);
    return 2;
}

// The whole text must be read as a number within [low, high]: "12x", an empty text, a missing
// value and an out-of-range value such as "0" for --max-ply all fail; strtol's ERANGE on overflow
// fails too.
bool parse_number(const char* text, long low, long high, long* out) {
    if (text == nullptr || *text == 0) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (*end != 0 || errno != 0 || v < low || v > high) return false;
    *out = v;
    return true;
}

}  // namespace

// Exits 0 on success or help, 2 for a bad command line or inputs that cannot go together, and 1
// when reading, building or writing fails; in every failure the old OUT is left as it was.
int main(int argc, char** argv) {
    BookMakeOptions options;
    std::string out;
    std::vector<std::string> files;
    bool max_ply_given = false, min_games_given = false;
    // An option that takes a value uses the next argument and skips it with ++i; given twice, the
    // later value wins.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long n = 0;
        if (arg == "-h" || arg == "--help") {
            usage(nullptr);
            return 0;
        } else if (arg == "-o") {
            if (value == nullptr) return usage("-o needs the book to write");
            out = value;
            ++i;
        } else if (arg == "--max-ply") {
            if (!parse_number(value, 1, BOOKMAKER_MAX_PLY_LIMIT, &n))
                return usage("--max-ply takes a number of plies from 1 to 1000");
            options.max_ply = static_cast<int>(n);
            max_ply_given = true;
            ++i;
        } else if (arg == "--min-games") {
            if (!parse_number(value, 1, BOOKMAKER_MIN_GAMES_LIMIT, &n))
                return usage("--min-games takes a number of games from 1 to 1000000000");
            options.min_games = static_cast<u32>(n);
            min_games_given = true;
            ++i;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage(("unknown option " + arg).c_str());
        } else {
            files.push_back(arg);
        }
    }
    if (out.empty()) return usage("no book to write: -o OUT");
    if (files.empty()) return usage("no Polyglot book or PGN file to read");

    std::vector<BookInput> inputs;
    std::string error;
    // One unreadable file or directory stops the run before anything is read.
    if (!bookmaker_open_inputs(files, inputs, &error)) {
        std::fprintf(stderr, "tolvan-book: %s; nothing written\n", error.c_str());
        return 1;
    }
    int pgn_files = 0;
    for (const BookInput& input : inputs) {
        pgn_files += input.kind() == BookSource::Pgn;
        // The book is written beside OUT and renamed over it: an input named
        // by OUT, under any name, would be gone.
        if (input.same_file_as(out)) {
            std::fprintf(stderr, "tolvan-book: -o %s is the input %s; nothing written\n", out.c_str(),
                         input.name().c_str());
            return 2;
        }
    }
    // With three files of which two are PGN, pgn_files is 2, neither 0 nor 3, so the run stops;
    // the kinds come from names or first bytes.
    if (pgn_files != 0 && pgn_files != static_cast<int>(files.size())) {
        std::fprintf(stderr,
                     "tolvan-book: the files mix Polyglot books and PGN games; make a book from one kind; "
                     "nothing written\n");
        return 2;
    }
    const BookSource source = pgn_files != 0 ? BookSource::Pgn : BookSource::Polyglot;
    if (source == BookSource::Polyglot && min_games_given)
        return usage("--min-games counts PGN games; a Polyglot book has none");
    // Only PGN gets the default of 24 plies; for Polyglot max_ply stays 0, which follows every
    // position the book reaches.
    if (source == BookSource::Pgn && !max_ply_given) options.max_ply = BOOKMAKER_DEFAULT_MAX_PLY;
    // Progress lines are shown only when standard error is a terminal.
    options.progress = isatty(STDERR_FILENO) != 0;

    // The readers play their moves on the engine's root board, so it must be set up before either
    // is called.
    bookmaker_init();
    MoveTally tally;
    BookMakeStats stats;
    const bool read = source == BookSource::Pgn ? bookmaker_read_pgn(inputs, options, tally, stats, &error)
                                                : bookmaker_read_polyglot(inputs, options, tally, stats, &error);
    if (!read) {
        std::fprintf(stderr, "tolvan-book: %s; nothing written\n", error.c_str());
        return 1;
    }
    const std::vector<BookRecord> records = bookmaker_build_records(tally, source, options.min_games, stats);
    // With no records no file is written and the message names the likely cause for the kind read.
    if (records.empty()) {
        if (source == BookSource::Pgn)
            std::fprintf(stderr,
                         "tolvan-book: no move was played in %u games or more (--min-games); nothing written\n",
                         options.min_games);
        else
            std::fprintf(stderr,
                         "tolvan-book: the start position has no legal move in the book; nothing written\n");
        return 1;
    }
    if (!bookmaker_write_book(out, records, &error)) {
        std::fprintf(stderr, "tolvan-book: %s; nothing written\n", error.c_str());
        return 1;
    }

    // The summary goes to standard output; the counts come from stats filled while reading and
    // building.
    std::printf("%s: %llu positions, %llu records", out.c_str(), static_cast<unsigned long long>(stats.positions),
                static_cast<unsigned long long>(stats.records));
    if (source == BookSource::Pgn)
        std::printf("; %llu games read, %llu skipped; %llu moves skipped",
                    static_cast<unsigned long long>(stats.games_read),
                    static_cast<unsigned long long>(stats.games_skipped),
                    static_cast<unsigned long long>(stats.moves_skipped));
    else
        std::printf("; %llu Polyglot entries read, %llu positions walked; %llu moves skipped (not legal)",
                    static_cast<unsigned long long>(stats.entries_read),
                    static_cast<unsigned long long>(stats.positions_walked),
                    static_cast<unsigned long long>(stats.moves_skipped));
    // Each of these parts is printed only when it left something out, so a book that lost nothing
    // has a short line.
    if (stats.moves_below_min_games != 0)
        std::printf("; %llu moves of fewer than %u games left out",
                    static_cast<unsigned long long>(stats.moves_below_min_games), options.min_games);
    if (stats.moves_cut != 0)
        std::printf("; %llu moves past %d a position left out", static_cast<unsigned long long>(stats.moves_cut),
                    BOOKMAKER_MOVES_PER_POSITION);
    if (stats.too_deep != 0)
        std::printf("; %llu lines past ply %d not followed", static_cast<unsigned long long>(stats.too_deep),
                    BOOKMAKER_WALK_DEPTH_LIMIT);
    std::printf("\n");
    return 0;
}
