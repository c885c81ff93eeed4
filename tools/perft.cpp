// tolvan-perft DEPTH "FEN": counts legal leaves per root move with the
// engine's own set-up, generator and make/unmake. A FEN whose castling field
// names rook files sets up Chess960 castling.
#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "tools/perft.h"
#include "platform/console.h"

namespace {

// fen_parse leaves the position unchanged (and reports success) when a king is
// missing; the tool wants to know.
bool has_both_kings(const char* fen) {
    int white = 0, black = 0;
    for (const char* c = fen; *c && *c != ' '; ++c) {
        white += *c == 'K';
        black += *c == 'k';
    }
    return white == 1 && black == 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        uci_print("usage: tolvan-perft DEPTH \"FEN\"\n");
        return 1;
    }
    char* end = nullptr;
    long depth = std::strtol(argv[1], &end, 10);
    if (*end || depth < 1 || depth > MAX_DEPTH - 2) {
        uci_print("error: depth must be 1 to %d\n", MAX_DEPTH - 2);
        return 1;
    }
    // The FEN may come as one argument or as several words.
    static char fen[4096];
    for (int i = 2; i < argc; ++i) {
        if (std::strlen(fen) + std::strlen(argv[i]) + 2 >= sizeof fen) {
            uci_print("error: FEN too long\n");
            return 1;
        }
        if (i > 2) std::strcat(fen, " ");
        std::strcat(fen, argv[i]);
    }
    const char* start = fen;
    while (*start == ' ') ++start;
    static char shown[4096];
    std::strcpy(shown, start);  // set-up cuts comments out of the text in place
    board_publish_pointers(root_position());
    game_new_startpos();
    if (!has_both_kings(start) || !fen_parse(fen)) {
        uci_print("error: FEN rejected: %s\n", shown);
        return 1;
    }
    SearchTree& tree = root_tree();
    Position& pos = tree.position;
    pos.undo_index = 1;
    int n = movegen_all(tree, static_cast<int>(pos.side_to_move), 1, 0);
    const MoveEntry* list = tree.movelist(1);
    u64 total = 0;
    for (int i = 0; i < n; ++i) {
        board_make_move(pos, list[i].move);
        if (!board_king_left_attacked(pos, static_cast<int>(pos.side_to_move) ^ 1)) {
            u64 count = depth > 1 ? perft_count(tree, static_cast<int>(depth) - 1, 2) : 1;
            total += count;
            uci_print("%s: %llu\n", move_to_text(list[i].move, TEXT_COORDINATE | TEXT_NO_FILL),
                      static_cast<unsigned long long>(count));
        }
        board_unmake_move(pos);
    }
    uci_print("\nNodes searched: %llu\n", static_cast<unsigned long long>(total));
    return 0;
}
