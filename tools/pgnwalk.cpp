// tolvan-pgnwalk [--games N] [--plies P] [--seed S] BOOK.bin...
// Writes N games as PGN on standard output: random walks through Polyglot
// books, each book move drawn by its weight, then random legal moves up to P
// plies, with a random result. Test data for the book maker: no game
// repeats a position of its own, so that every tool counts its moves alike.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/game.h"
#include "bookmaker/bookmaker.h"

namespace {

u64 RandomState = 0x2545f4914f6cdd1dull;

u64 next_random() {
    RandomState ^= RandomState << 13;
    RandomState ^= RandomState >> 7;
    RandomState ^= RandomState << 17;
    return RandomState;
}

// The SAN of a legal move of the root Position, '=' before a promotion's
// piece and '#' for mate; the move is played.
std::string play_san(Move move) {
    const u32 word = move_san_disambiguation(move);
    bookmaker_play(move);
    Position& pos = root_position();
    const Move made = static_cast<Move>(GameRecord[GamePly].move);
    bool mate = false;
    if (made & MOVE_CHECK_BIT) {
        SearchTree& tree = root_tree();
        const int side = static_cast<int>(pos.side_to_move);
        const int n = movegen_all(tree, side, 1, 0);
        mate = true;
        for (int i = 0; i < n && mate; ++i) {
            if (bookmaker_play(tree.movelist(1)[i].move)) {
                mate = false;
                bookmaker_take_back();
            }
        }
    }
    const char* san = move_to_text(made, TEXT_SAN | TEXT_NO_FILL | word | (mate ? TEXT_MATE : 0));
    std::string text;
    for (const char* c = san; *c; ++c) {
        if (move_is_promotion(made) && c != san && std::strchr("QRBN", *c)) text += '=';
        text += *c;
    }
    return text;
}

// A random legal move of the root Position that reaches no position of the
// game; 0 when there is none. Drawn and tried one at a time: most are legal.
Move random_fresh_move(const std::set<u64>& seen) {
    SearchTree& tree = root_tree();
    const int n = movegen_all(tree, static_cast<int>(tree.position.side_to_move), 1, 0);
    std::vector<Move> moves;
    for (int i = 0; i < n; ++i) moves.push_back(tree.movelist(1)[i].move);
    while (!moves.empty()) {
        const std::size_t pick = next_random() % moves.size();
        const Move m = moves[pick];
        if (bookmaker_play(m)) {
            const bool fresh = seen.count(bookmaker_position_key()) == 0;
            bookmaker_take_back();
            if (fresh) return m;
        }
        moves[pick] = moves.back();
        moves.pop_back();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    long games = 1000, plies = 80;
    std::vector<std::string> books;
    for (int i = 1; i < argc; ++i) {
        auto number = [&](long* out) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            *out = std::strtol(argv[++i], &end, 10);
            return *end == 0 && *out > 0;
        };
        long seed = 0;
        if (std::strcmp(argv[i], "--games") == 0) {
            if (!number(&games)) return 2;
        } else if (std::strcmp(argv[i], "--plies") == 0) {
            if (!number(&plies) || plies > 300) return 2;
        } else if (std::strcmp(argv[i], "--seed") == 0) {
            if (!number(&seed)) return 2;
            RandomState ^= static_cast<u64>(seed) * 0x9e3779b97f4a7c15ull;
        } else {
            books.push_back(argv[i]);
        }
    }
    if (books.empty()) {
        std::fprintf(stderr, "usage: tolvan-pgnwalk [--games N] [--plies P] [--seed S] BOOK.bin...\n");
        return 2;
    }
    bookmaker_init();
    std::vector<PolyglotEntry> entries;
    BookMakeStats stats;
    std::string error;
    if (!polyglot_read_books(books, entries, stats, &error)) {
        std::fprintf(stderr, "tolvan-pgnwalk: %s\n", error.c_str());
        return 1;
    }
    static const char* const RESULTS[] = {"1-0", "0-1", "1/2-1/2", "1-0", "0-1", "*"};
    for (long g = 1; g <= games; ++g) {
        bookmaker_setup(nullptr);
        std::set<u64> seen{bookmaker_position_key()};
        std::string text;
        for (long ply = 0; ply < plies; ++ply) {
            // A book move by its weight while the books know the position and
            // offer a move that repeats nothing; random moves after that.
            Move chosen = 0;
            u64 total = 0;
            std::vector<std::pair<Move, u64>> offered;
            for (const PolyglotEntry& e : polyglot_entries_of(entries, polyglot_key())) {
                const Move m = polyglot_move(e.move);
                if (!bookmaker_play(m)) continue;
                const bool fresh = seen.count(bookmaker_position_key()) == 0;
                bookmaker_take_back();
                if (fresh && e.weight > 0) {
                    offered.emplace_back(m, e.weight);
                    total += e.weight;
                }
            }
            if (total > 0) {
                u64 r = next_random() % total;
                for (const auto& [m, w] : offered) {
                    if (r < w) {
                        chosen = m;
                        break;
                    }
                    r -= w;
                }
            } else {
                chosen = random_fresh_move(seen);
                if (chosen == 0) break;
            }
            if (ply % 2 == 0) text += std::to_string(ply / 2 + 1) + ". ";
            text += play_san(chosen) + " ";
            seen.insert(bookmaker_position_key());
        }
        const char* result = RESULTS[next_random() % 6];
        std::printf("[Event \"Random walk\"]\n[Site \"?\"]\n[Date \"2026.12.16\"]\n[Round \"%ld\"]\n"
                    "[White \"A\"]\n[Black \"B\"]\n[Result \"%s\"]\n\n",
                    g, result);
        // Lines of at most 79 characters, as PGN asks.
        text += result;
        std::size_t line = 0;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t next = text.find(' ', at);
            if (next == std::string::npos) next = text.size();
            const std::string word = text.substr(at, next - at);
            if (line > 0 && line + 1 + word.size() > 79) {
                std::printf("\n");
                line = 0;
            }
            std::printf("%s%s", line > 0 ? " " : "", word.c_str());
            line += (line > 0 ? 1 : 0) + word.size();
            at = next + 1;
        }
        std::printf("\n\n");
    }
    return 0;
}
