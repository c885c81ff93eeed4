// PGN games: a reader that takes tag pairs, SAN move text with its move
// numbers, comments, NAGs, variations (skipped) and results, plays each game
// up to the ply limit and tallies its moves with the game's result.
#include <cctype>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include "board/board.h"
#include "bookmaker/bookmaker.h"

namespace {

constexpr int TOKEN_SIZE = 256;
constexpr int TAG_VALUE_SIZE = 1024;
// Bad moves named one by one; the rest are counted in the summary.
constexpr u64 MESSAGE_LIMIT = 100;

// White's points: 2 a win, 1 a draw, 0 a loss; unknown counts as a draw.
constexpr int RESULT_UNKNOWN = -1;

int result_of(const char* text) {
    if (std::strcmp(text, "1-0") == 0) return 2;
    if (std::strcmp(text, "0-1") == 0) return 0;
    if (std::strcmp(text, "1/2-1/2") == 0 || std::strcmp(text, "1/2") == 0 ||
        std::strcmp(text, "\xc2\xbd-\xc2\xbd") == 0)
        return 1;
    return RESULT_UNKNOWN;
}

bool is_result_token(const char* text) { return std::strcmp(text, "*") == 0 || result_of(text) != RESULT_UNKNOWN; }

bool is_standard_variant(const std::string& v) {
    std::string lower;
    for (char c : v) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.empty() || lower == "standard" || lower == "chess" || lower == "normal";
}

// SAN or coordinates by their shape alone: a move of that shape the
// position refuses is illegal, anything else unreadable.
bool looks_like_move(const char* text) {
    static const std::regex shape(
        "(O-O(-O)?|0-0(-0)?|[KQRBN]?[a-h]?[1-8]?[x-]?[a-h][1-8](=?[QRBNqrbn])?)[+#!?]*");
    return std::regex_match(text, shape);
}

// One position of a game with the move played from it.
struct GameMove {
    u64 position;
    u16 move;
    u8 mover;
};

class PgnReader {
public:
    PgnReader(BookInput& in, const BookMakeOptions& options, MoveTally& tally, BookMakeStats& stats)
        : in_(in), name_(in.name().c_str()), options_(options), tally_(tally), stats_(stats) {}

    void run();

private:
    int get() {
        if (at_ == end_) {
            end_ = in_.read(buffer_, sizeof buffer_);
            at_ = 0;
            if (end_ == 0) return EOF;
        }
        return buffer_[at_++];
    }
    void skip_line() {
        for (int c = get(); c != EOF && c != '\n'; c = get()) {
        }
    }
    void read_tag();
    void read_token(int first);
    void take_token(char* token);
    void take_move(const char* text);
    void start_game();
    void finish_game();
    void note(const char* what, const char* text, bool at_move);
    void report_progress();

    BookInput& in_;
    const char* name_;
    const BookMakeOptions& options_;
    MoveTally& tally_;
    BookMakeStats& stats_;
    u8 buffer_[1 << 16];
    std::size_t at_ = 0, end_ = 0;

    // The game being read.
    u32 number_ = 1;        // in this file, from 1
    bool content_ = false;  // tags or move text seen
    bool started_ = false;  // its position is set up
    bool taking_ = false;   // moves are still taken from it
    int variation_depth_ = 0;
    int ply_ = 0;
    long long first_move_number_ = 1;  // a FEN may give up to INT_MAX
    int first_mover_ = WHITE;
    int tag_result_ = RESULT_UNKNOWN;
    int end_result_ = RESULT_UNKNOWN;
    std::string fen_;
    bool has_fen_ = false;
    std::string variant_;
    std::vector<GameMove> moves_;

    std::chrono::steady_clock::time_point last_report_ = std::chrono::steady_clock::now();
};

void PgnReader::run() {
    bool line_start = true;
    // A byte-order mark is no part of the first tag.
    int c = get();
    if (c == 0xef) {
        if (get() != 0xbb || get() != 0xbf) return finish_game();
        c = get();
    }
    for (; c != EOF; c = get()) {
        if (c == '\n') {
            line_start = true;
            continue;
        }
        if (c == '%' && line_start) {  // an escaped line
            skip_line();
            continue;
        }
        line_start = false;
        switch (c) {
            case ' ': case '\t': case '\r': case '\f': case '\v':
                break;
            case '{':
                while ((c = get()) != EOF && c != '}') {
                }
                break;
            case ';':
                skip_line();
                line_start = true;
                break;
            case '(':
                ++variation_depth_;
                break;
            case ')':
                if (variation_depth_ > 0) --variation_depth_;
                break;
            case '[':
                read_tag();
                break;
            case '$':  // a NAG: digits follow
                while ((c = get()) != EOF && std::isdigit(c)) {
                }
                if (c != EOF) --at_;
                break;
            default:
                read_token(c);
                break;
        }
    }
    if (content_) finish_game();
}

// A tag pair: [Name "value"]. One after move text starts the next game (the
// last one ended without a result).
void PgnReader::read_tag() {
    if (started_) finish_game();
    content_ = true;
    variation_depth_ = 0;
    char name[64];
    int n = 0, c = get();
    while (c == ' ' || c == '\t') c = get();
    for (; c != EOF && (std::isalnum(c) || c == '_'); c = get())
        if (n + 1 < static_cast<int>(sizeof name)) name[n++] = static_cast<char>(c);
    name[n] = 0;
    while (c == ' ' || c == '\t') c = get();
    std::string value;
    if (c == '"') {
        for (c = get(); c != EOF && c != '"' && c != '\n'; c = get()) {
            if (c == '\\') c = get();
            if (c == EOF) break;
            if (static_cast<int>(value.size()) < TAG_VALUE_SIZE) value += static_cast<char>(c);
        }
    }
    while (c != EOF && c != ']' && c != '\n') c = get();
    if (std::strcmp(name, "Result") == 0) tag_result_ = result_of(value.c_str());
    else if (std::strcmp(name, "FEN") == 0) fen_ = value, has_fen_ = true;
    else if (std::strcmp(name, "Variant") == 0) variant_ = value;
}

void PgnReader::read_token(int first) {
    char token[TOKEN_SIZE];
    int n = 0;
    int c = first;
    while (true) {
        if (n + 1 < TOKEN_SIZE) token[n++] = static_cast<char>(c);
        c = get();
        if (c == EOF || std::isspace(c) || std::strchr("{}()[];$", c) != nullptr) break;
    }
    token[n] = 0;
    take_token(token);
    // The delimiter that ended the token is read again by the main loop.
    if (c != EOF) --at_;
}

void PgnReader::take_token(char* token) {
    if (variation_depth_ > 0) return;
    if (is_result_token(token)) {
        end_result_ = result_of(token);
        content_ = true;
        finish_game();
        return;
    }
    content_ = true;
    // A move number, alone or before its move: digits and dots.
    char* text = token;
    if (std::isdigit(static_cast<unsigned char>(*text))) {
        char* p = text;
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
        if (*p == '.') {
            while (*p == '.') ++p;
            text = p;
        } else if (*p == 0) {
            return;
        }
    }
    if (*text == 0) return;
    // Annotations written out ("!?", "+-", "=") and "e.p." are no moves; a
    // null move ("--") is one the book cannot play.
    bool alphanumeric = false;
    for (const char* p = text; *p; ++p) alphanumeric |= std::isalnum(static_cast<unsigned char>(*p)) != 0;
    if (!alphanumeric && std::strcmp(text, "--") != 0) return;
    if (std::strcmp(text, "e.p.") == 0 || std::strcmp(text, "ep") == 0) return;
    take_move(text);
}

void PgnReader::take_move(const char* text) {
    if (!started_) start_game();
    if (!taking_) return;
    if (ply_ >= options_.max_ply) {
        taking_ = false;
        return;
    }
    const u64 position = bookmaker_position_key();
    const int mover = static_cast<int>(root_position().side_to_move);
    const Move move = bookmaker_read_move(text);
    if (move == 0 || !bookmaker_play(move)) {
        note(looks_like_move(text) ? "illegal move" : "unreadable move", text, true);
        ++stats_.moves_skipped;
        taking_ = false;
        return;
    }
    moves_.push_back(GameMove{position, move_squares(move), static_cast<u8>(mover)});
    ++ply_;
}

void PgnReader::start_game() {
    started_ = true;
    taking_ = true;
    ply_ = 0;
    first_mover_ = WHITE;
    first_move_number_ = 1;
    if (!is_standard_variant(variant_)) {
        note("not standard chess: variant", variant_.c_str(), false);
        taking_ = false;
        return;
    }
    if (has_fen_) {
        if (!bookmaker_setup(fen_.c_str())) {
            note("FEN not usable", fen_.c_str(), false);
            taking_ = false;
            return;
        }
        first_mover_ = static_cast<int>(root_position().side_to_move);
        // The sixth field numbers the first move, for messages.
        const char* last = std::strrchr(fen_.c_str(), ' ');
        const long long number = last != nullptr ? std::strtoll(last + 1, nullptr, 10) : 0;
        if (number > 0 && number <= INT_MAX) first_move_number_ = number;
    } else {
        bookmaker_setup(nullptr);
    }
}

void PgnReader::finish_game() {
    const int white_points = tag_result_ != RESULT_UNKNOWN ? tag_result_
                             : end_result_ != RESULT_UNKNOWN ? end_result_
                                                             : 1;
    // A game counts once for a move it plays twice in one position.
    for (std::size_t i = 0; i < moves_.size(); ++i) {
        const GameMove& m = moves_[i];
        bool again = false;
        for (std::size_t j = 0; j < i && !again; ++j)
            again = moves_[j].position == m.position && moves_[j].move == m.move;
        if (!again)
            tally_.add(m.position, m.move, static_cast<u32>(m.mover == WHITE ? white_points : 2 - white_points),
                       true);
    }
    if (moves_.empty()) {
        ++stats_.games_skipped;
    } else {
        ++stats_.games_read;
    }
    moves_.clear();
    ++number_;
    content_ = started_ = taking_ = has_fen_ = false;
    variation_depth_ = ply_ = 0;
    tag_result_ = end_result_ = RESULT_UNKNOWN;
    fen_.clear();
    variant_.clear();
    report_progress();
}

void PgnReader::note(const char* what, const char* text, bool at_move) {
    if (stats_.messages_shown++ >= MESSAGE_LIMIT) return;
    const int ply = first_mover_ + ply_;
    std::fprintf(options_.messages, "%s%s: game %u: %s \"%s\"", options_.progress ? "\r\033[K" : "", name_,
                 number_, what, text);
    if (at_move)
        std::fprintf(options_.messages, " at move %lld%s; the game counts up to it\n", first_move_number_ + ply / 2,
                     ply % 2 ? "..." : ".");
    else
        std::fprintf(options_.messages, "; game skipped\n");
    if (stats_.messages_shown == MESSAGE_LIMIT)
        std::fprintf(options_.messages, "(further bad moves and games are counted, not named)\n");
}

void PgnReader::report_progress() {
    if (!options_.progress || (number_ & 1023) != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_report_ < std::chrono::seconds(1)) return;
    last_report_ = now;
    std::fprintf(options_.messages, "\r\033[K%s: %u games", name_, number_ - 1);
    std::fflush(options_.messages);
}

}  // namespace

void bookmaker_read_pgn_stream(FILE* in, const char* name, const BookMakeOptions& options, MoveTally& tally,
                               BookMakeStats& stats) {
    BookInput input(in, name);
    PgnReader reader(input, options, tally, stats);
    reader.run();
}

bool bookmaker_read_pgn(const std::vector<std::string>& files, const BookMakeOptions& options, MoveTally& tally,
                        BookMakeStats& stats, std::string* error) {
    std::vector<BookInput> inputs;
    return bookmaker_open_inputs(files, inputs, error) && bookmaker_read_pgn(inputs, options, tally, stats, error);
}

bool bookmaker_read_pgn(std::vector<BookInput>& inputs, const BookMakeOptions& options, MoveTally& tally,
                        BookMakeStats& stats, std::string* error) {
    for (BookInput& input : inputs) {
        const std::string& path = input.name();
        const u64 before = stats.games_read;
        PgnReader reader(input, options, tally, stats);
        reader.run();
        if (options.progress) std::fprintf(options.messages, "\r\033[K");
        if (input.failure() != nullptr) {
            *error = path + ": " + input.failure();
            return false;
        }
        if (stats.games_read == before) {
            *error = path + ": no game read (no legal move in any game)";
            return false;
        }
    }
    return true;
}
