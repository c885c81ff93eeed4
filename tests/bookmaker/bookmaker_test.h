// Helpers for the book maker's tests: a private folder, lines of moves played
// from the start, and small Polyglot books written in the format's bytes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "bookmaker/bookmaker.h"

namespace bookmaker_test {

class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/tolvan-bookmaker-XXXXXX";
        if (mkdtemp(name) == nullptr) ADD_FAILURE() << "no temporary folder";
        folder_ = name;
    }
    ~TempDir() {
        const std::string command = "rm -rf '" + folder_ + "'";
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << folder_;
    }
    std::string path(const char* name) const { return folder_ + "/" + name; }

private:
    std::string folder_;
};

inline std::string coordinate(Move m) { return move_to_text(m, TEXT_COORDINATE | TEXT_NO_FILL); }

// Plays the moves (coordinates or SAN) from the position as it stands.
inline bool play_moves(const std::string& line) {
    std::istringstream words(line);
    for (std::string w; words >> w;)
        if (!bookmaker_play(bookmaker_read_move(w.c_str()))) return false;
    return true;
}

// The same from the start position.
inline bool play_line(const std::string& line) {
    bookmaker_setup(nullptr);
    return play_moves(line);
}

// The entry of the line's last move, written in coordinates ("e1h1" for
// castling, a promotion letter last) and not played: the position is the
// one the moves before it reach.
inline bool last_move_entry(const std::string& line, u16 weight, PolyglotEntry* out) {
    const std::size_t cut = line.find_last_of(' ');
    const std::string before = cut == std::string::npos ? "" : line.substr(0, cut);
    const std::string last = cut == std::string::npos ? line : line.substr(cut + 1);
    if (!play_line(before) || last.size() < 4) return false;
    const int from = (last[1] - '1') * 8 + (last[0] - 'a');
    const int to = (last[3] - '1') * 8 + (last[2] - 'a');
    const std::string pieces = " nbrq";
    const int promotion = last.size() > 4 ? static_cast<int>(pieces.find(last[4])) : 0;
    *out = PolyglotEntry{polyglot_key(), static_cast<u16>(promotion << 12 | from << 6 | to), weight};
    return true;
}

// An entry for every move of a line (coordinates, castling as the king's
// two squares), each in the format's encoding (castling as the king taking
// its rook, the promotion piece): false when a move is not legal.
inline bool line_entries(const std::string& line, u16 weight, std::vector<PolyglotEntry>* out) {
    bookmaker_setup(nullptr);
    std::istringstream words(line);
    for (std::string w; words >> w;) {
        Move m = bookmaker_read_move(w.c_str());
        const Position& pos = root_position();
        if (m == 0 || !movegen_is_pseudo_legal(pos, static_cast<int>(pos.side_to_move), &m)) return false;
        int to = move_to(m);
        const int from = move_from(m);
        if (move_kind(m) == MOVE_CASTLE) to = to > from ? from + 3 : from - 4;
        const int kind = move_kind(m);
        const int promotion = kind == MOVE_PROMOTE_KNIGHT   ? 1
                              : kind == MOVE_PROMOTE_BISHOP ? 2
                              : kind == MOVE_PROMOTE_ROOK   ? 3
                              : kind == MOVE_PROMOTE_QUEEN  ? 4
                                                            : 0;
        out->push_back(PolyglotEntry{polyglot_key(), static_cast<u16>(promotion << 12 | from << 6 | to), weight});
        if (!bookmaker_play(m)) return false;
    }
    return true;
}

// Sorted by key, big-endian, learn field 0; weights of 16 bits.
inline void write_polyglot(const std::string& path, std::vector<PolyglotEntry> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PolyglotEntry& a, const PolyglotEntry& b) { return a.key < b.key; });
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    for (const PolyglotEntry& e : entries) {
        unsigned char bytes[16] = {};
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(e.key >> (56 - 8 * i));
        bytes[8] = static_cast<unsigned char>(e.move >> 8);
        bytes[9] = static_cast<unsigned char>(e.move);
        bytes[10] = static_cast<unsigned char>(e.weight >> 8);
        bytes[11] = static_cast<unsigned char>(e.weight);
        ASSERT_EQ(std::fwrite(bytes, 1, 16, f), 16u);
    }
    std::fclose(f);
}

}  // namespace bookmaker_test
