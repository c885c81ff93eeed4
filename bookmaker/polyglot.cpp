// Polyglot books: their key and move encoding, reading and merging the
// files, and the walk from the start position through the books' moves.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>
#include <unordered_set>

#include "board/board.h"
#include "bookmaker/bookmaker.h"
#include "bookmaker/polyglot_random.h"

namespace {

constexpr int POLYGLOT_ENTRY_BYTES = 16;

u64 read_be(const u8* p, int bytes) {
    u64 v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

bool unmoved(const Position& pos, int square, int type, int colour) {
    return pos.piece_type[square] == type && pos.piece_colour[square] == colour &&
           pos.moved_count[square] == 0;
}

// Reads one book and appends its entries; false with a message when the
// file is no Polyglot book.
bool read_book(BookInput& input, std::vector<PolyglotEntry>& entries, BookMakeStats& stats, std::string* error) {
    const std::string& path = input.name();
    std::vector<u8> bytes;
    u8 chunk[1 << 16];
    for (std::size_t got; (got = input.read(chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
    if (input.failure() != nullptr) {
        *error = path + ": " + input.failure();
        return false;
    }
    if (bytes.size() % POLYGLOT_ENTRY_BYTES != 0) {
        *error = path + ": " + std::to_string(bytes.size()) +
                 " bytes, not a whole number of 16-byte entries: not a Polyglot book";
        return false;
    }
    u64 previous = 0;
    for (std::size_t at = 0; at < bytes.size(); at += POLYGLOT_ENTRY_BYTES) {
        const u64 key = read_be(&bytes[at], 8);
        if (key < previous) {
            *error = path + ": entry " + std::to_string(at / POLYGLOT_ENTRY_BYTES + 1) +
                     " is out of key order: not a Polyglot book";
            return false;
        }
        previous = key;
        entries.push_back(PolyglotEntry{key, static_cast<u16>(read_be(&bytes[at + 8], 2)),
                                        static_cast<u32>(read_be(&bytes[at + 10], 2))});
    }
    stats.entries_read += bytes.size() / POLYGLOT_ENTRY_BYTES;
    return true;
}

u64 piece_key(int colour, int type, int square) {
    return POLYGLOT_RANDOM64[64 * (2 * (type - 1) + (colour == WHITE ? 1 : 0)) + square];
}

// Castling rights as the key counts them: bit 2 * side for the short one,
// 2 * side + 1 for the long one.
int castling_rights(const Position& pos) {
    int rights = 0;
    for (int side : {WHITE, BLACK}) {
        const int back = side == WHITE ? 0 : 56;
        if (!unmoved(pos, back + 4, KING, side)) continue;
        if (unmoved(pos, back + 7, ROOK, side)) rights |= 1 << (2 * side);
        if (unmoved(pos, back, ROOK, side)) rights |= 1 << (2 * side + 1);
    }
    return rights;
}

// The rights a move from or to the square ends: a king or rook leaving, a
// rook taken.
constexpr int rights_ended_at(int square) {
    switch (square) {
        case 4: return 3;
        case 7: return 1;
        case 0: return 2;
        case 60: return 12;
        case 63: return 4;
        case 56: return 8;
        default: return 0;
    }
}

// One position reached by the walk: the move from its parent.
struct WalkNode {
    u32 parent;
    u32 depth;
    Move move;
};

}  // namespace

u64 polyglot_key() {
    const Position& pos = root_position();
    u64 key = 0;
    for (int s = 0; s < 64; ++s) {
        const int type = pos.piece_type[s];
        if (type == NO_PIECE) continue;
        // Kinds: black pawn 0, white pawn 1, black knight 2, ..., white king 11.
        const int kind = 2 * (type - 1) + (pos.piece_colour[s] == WHITE ? 1 : 0);
        key ^= POLYGLOT_RANDOM64[64 * kind + s];
    }
    const int rights = castling_rights(pos);
    for (int r = 0; r < 4; ++r)
        if (rights & (1 << r)) key ^= POLYGLOT_RANDOM64[POLYGLOT_CASTLING + r];
    // The board keeps an en-passant square only when a pawn of the side to
    // move attacks it: the format's rule.
    if (pos.ep_square != 0) key ^= POLYGLOT_RANDOM64[POLYGLOT_EN_PASSANT + square_file(pos.ep_square)];
    if (pos.side_to_move == WHITE) key ^= POLYGLOT_RANDOM64[POLYGLOT_TURN];
    return key;
}

u64 polyglot_key_after(u64 key, Move move) {
    const Position& pos = root_position();
    const int side = static_cast<int>(pos.side_to_move), other = side ^ 1;
    const int from = move_from(move), to = move_to(move), kind = move_kind(move);
    const int type = pos.piece_type[from];
    key ^= POLYGLOT_RANDOM64[POLYGLOT_TURN];
    if (pos.ep_square != 0) key ^= POLYGLOT_RANDOM64[POLYGLOT_EN_PASSANT + square_file(pos.ep_square)];
    if (kind == MOVE_CASTLE) {
        const bool short_side = to > from;
        const int rook_from = short_side ? from + 3 : from - 4, rook_to = short_side ? from + 1 : from - 1;
        key ^= piece_key(side, KING, from) ^ piece_key(side, KING, to) ^ piece_key(side, ROOK, rook_from) ^
               piece_key(side, ROOK, rook_to);
    } else {
        if (pos.piece_type[to] != NO_PIECE) key ^= piece_key(other, pos.piece_type[to], to);
        if (kind == MOVE_EN_PASSANT) key ^= piece_key(other, PAWN, side == WHITE ? to - 8 : to + 8);
        const int arriving = move_is_promotion(move) ? PROMOTION_PIECE[kind] : type;
        key ^= piece_key(side, type, from) ^ piece_key(side, arriving, to);
    }
    const int before = castling_rights(pos);
    const int changed = before & (rights_ended_at(from) | rights_ended_at(to));
    for (int r = 0; r < 4; ++r)
        if (changed & (1 << r)) key ^= POLYGLOT_RANDOM64[POLYGLOT_CASTLING + r];
    // A double step counts its file when a pawn of the other side stands
    // beside it to take.
    if (type == PAWN && (to - from == 16 || from - to == 16)) {
        const bool left = square_file(to) > 0 && pos.piece_type[to - 1] == PAWN && pos.piece_colour[to - 1] == other;
        const bool right = square_file(to) < 7 && pos.piece_type[to + 1] == PAWN && pos.piece_colour[to + 1] == other;
        if (left || right) key ^= POLYGLOT_RANDOM64[POLYGLOT_EN_PASSANT + square_file(to)];
    }
    return key;
}

Move polyglot_move(u16 word) {
    const Position& pos = root_position();
    // Squares are rank * 8 + file in both encodings.
    const int to = word & 63, from = (word >> 6) & 63, promotion = (word >> 12) & 7;
    static constexpr int PROMOTION_KIND[5] = {0, MOVE_PROMOTE_KNIGHT, MOVE_PROMOTE_BISHOP,
                                              MOVE_PROMOTE_ROOK, MOVE_PROMOTE_QUEEN};
    if (promotion > 4 || (word & 0x8000) != 0) return 0;
    const int type = pos.piece_type[from], side = pos.piece_colour[from];
    if (type == NO_PIECE) return 0;
    if (type == KING && pos.piece_type[to] == ROOK && pos.piece_colour[to] == side &&
        (from == SQ_E1 || from == SQ_E8) && square_rank(to) == square_rank(from) &&
        (square_file(to) == 0 || square_file(to) == 7))
        return make_move(from, square_file(to) == 7 ? from + 2 : from - 2);
    const bool last_rank = square_rank(to) == (side == WHITE ? 7 : 0);
    if (type == PAWN && last_rank && promotion == 0) return 0;
    if (promotion != 0 && (type != PAWN || !last_rank)) return 0;
    return make_move(from, to, PROMOTION_KIND[promotion]);
}

bool polyglot_read_books(std::vector<BookInput>& inputs, std::vector<PolyglotEntry>& entries, BookMakeStats& stats,
                         std::string* error) {
    entries.clear();
    for (BookInput& input : inputs)
        if (!read_book(input, entries, stats, error)) return false;
    // Several books, or one that names a move twice: the weights add.
    std::stable_sort(entries.begin(), entries.end(), [](const PolyglotEntry& a, const PolyglotEntry& b) {
        return a.key != b.key ? a.key < b.key : a.move < b.move;
    });
    std::size_t merged = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        PolyglotEntry* last = merged > 0 ? &entries[merged - 1] : nullptr;
        if (last != nullptr && last->key == entries[i].key && last->move == entries[i].move)
            last->weight = static_cast<u32>(std::min<u64>(UINT32_MAX, u64{last->weight} + entries[i].weight));
        else
            entries[merged++] = entries[i];
    }
    entries.resize(merged);
    return true;
}

std::span<const PolyglotEntry> polyglot_entries_of(const std::vector<PolyglotEntry>& entries, u64 key) {
    auto [first, end] = std::equal_range(entries.begin(), entries.end(), PolyglotEntry{key, 0, 0},
                                         [](const PolyglotEntry& a, const PolyglotEntry& b) { return a.key < b.key; });
    return {first, end};
}

bool polyglot_read_books(const std::vector<std::string>& files, std::vector<PolyglotEntry>& entries,
                         BookMakeStats& stats, std::string* error) {
    std::vector<BookInput> inputs;
    return bookmaker_open_inputs(files, inputs, error) && polyglot_read_books(inputs, entries, stats, error);
}

bool bookmaker_read_polyglot(const std::vector<std::string>& files, const BookMakeOptions& options,
                             MoveTally& tally, BookMakeStats& stats, std::string* error) {
    std::vector<BookInput> inputs;
    return bookmaker_open_inputs(files, inputs, error) &&
           bookmaker_read_polyglot(inputs, options, tally, stats, error);
}

bool bookmaker_read_polyglot(std::vector<BookInput>& inputs, const BookMakeOptions& options, MoveTally& tally,
                             BookMakeStats& stats, std::string* error) {
    std::vector<PolyglotEntry> entries;
    if (!polyglot_read_books(inputs, entries, stats, error)) return false;
    // Most positions one move off the book are not in it: a bit a key
    // (the top 22 bits) answers those without a search.
    std::vector<u64> filter(std::size_t{1} << 16);
    for (const PolyglotEntry& e : entries) filter[e.key >> 48] |= u64{1} << (e.key >> 42 & 63);
    auto held = [&](u64 key) {
        return (filter[key >> 48] >> (key >> 42 & 63) & 1) != 0 && !polyglot_entries_of(entries, key).empty();
    };

    // Breadth first, so that a position counts at the fewest plies that reach
    // it; each position is walked once. The board moves between positions
    // through their common line. A position is both keys: the engine's key
    // remembers a castling right whose rook was taken on its square before
    // the king moved, so one Polyglot position can be two of the engine's,
    // and the book must hold both.
    bookmaker_setup(nullptr);
    std::vector<WalkNode> nodes{WalkNode{0, 0, 0}};
    struct BothKeys {
        std::size_t operator()(const std::pair<u64, u64>& k) const {
            return static_cast<std::size_t>(k.first ^ (k.second * 0x9e3779b97f4a7c15ull));
        }
    };
    std::unordered_set<std::pair<u64, u64>, BothKeys> seen{{polyglot_key(), bookmaker_position_key()}};
    std::vector<u32> on_board, path;
    auto last_report = std::chrono::steady_clock::now();
    for (u32 i = 0; i < nodes.size(); ++i) {
        path.clear();
        for (u32 n = i; n != 0; n = nodes[n].parent) path.push_back(n);
        std::reverse(path.begin(), path.end());
        std::size_t common = 0;
        while (common < on_board.size() && common < path.size() && on_board[common] == path[common]) ++common;
        while (on_board.size() > common) {
            bookmaker_take_back();
            on_board.pop_back();
        }
        for (std::size_t j = common; j < path.size(); ++j) {
            bookmaker_play(nodes[path[j]].move);
            on_board.push_back(path[j]);
        }

        const u64 position = bookmaker_position_key();
        const u32 depth = nodes[i].depth;
        // A child is walked when its moves are still within the ply limit.
        const bool children_walked = options.max_ply == 0 || depth + 1 < static_cast<u32>(options.max_ply);
        // The move is on the board: the child's engine key is the board's.
        auto reach = [&](u64 child, Move move) {
            if (!children_walked || !seen.insert({child, bookmaker_position_key()}).second) return;
            if (depth + 1 > BOOKMAKER_WALK_DEPTH_LIMIT) {
                ++stats.too_deep;
                return;
            }
            nodes.push_back(WalkNode{i, depth + 1, move});
        };
        const std::span<const PolyglotEntry> here = polyglot_entries_of(entries, polyglot_key());
        if (!here.empty()) ++stats.positions_walked;
        for (const PolyglotEntry& e : here) {
            const Move move = polyglot_move(e.move);
            if (!bookmaker_play(move)) {
                ++stats.moves_skipped;
                continue;
            }
            tally.keep_larger(position, move_squares(move), e.weight);
            reach(polyglot_key(), move);
            bookmaker_take_back();
        }
        // Every other move, to the positions the books hold: the opponent may
        // play a move a book left out (Polyglot's make-book drops the moves
        // that never scored), and the book still has its answers.
        if (children_walked) {
            SearchTree& tree = root_tree();
            const int n = movegen_all(tree, static_cast<int>(tree.position.side_to_move), 1, 0);
            const u64 key = polyglot_key();
            for (int k = 0; k < n; ++k) {
                // The key after the move without making it: few of them are
                // held, and only those are played (the list's moves may
                // leave the king attacked).
                const Move move = tree.movelist(1)[k].move;
                if (!held(polyglot_key_after(key, move)) || !bookmaker_play(move)) continue;
                reach(polyglot_key(), move);
                bookmaker_take_back();
            }
        }
        if (options.progress && (i & 1023) == 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now - last_report >= std::chrono::seconds(1)) {
                last_report = now;
                std::fprintf(options.messages, "\r\033[Kwalking: %u of the %zu positions found so far", i, nodes.size());
                std::fflush(options.messages);
            }
        }
    }
    if (options.progress) std::fprintf(options.messages, "\r\033[K");
    while (!on_board.empty()) {
        bookmaker_take_back();
        on_board.pop_back();
    }
    return true;
}
