// Puts pieces from the board field of a FEN text on the root Position with
// the set-up's slot rules and derived piece sets; the attack maps are left
// alone. Enough for the root tables, which read only the board.
#pragma once

#include <cctype>
#include <cstring>

#include "board/board.h"

// Clears the board and piece lists, then fills them from the board field; the scan stops at the
// first space, so a whole FEN text may be passed.
inline void place_pieces(const char* board, int side, int ply = 1) {
    Position& pos = root_position();
    std::memset(pos.piece_type, 0, sizeof pos.piece_type);
    std::memset(pos.piece_colour, NO_COLOUR, sizeof pos.piece_colour);
    std::memset(pos.piece_square, NO_SQUARE, sizeof pos.piece_square);
    pos.pieces[0] = pos.pieces[1] = 0;
    pos.material[0] = pos.material[1] = 0;
    // FEN gives rank 8 first from the a-file, so the scan starts at a8 (56); after a full rank the
    // square is one past its h-square, and '/' steps back 16 (64 to 48, a7).
    int square = 56;
    for (const char* c = board; *c && *c != ' '; ++c) {
        if (*c == '/') { square -= 16; continue; }
        if (std::isdigit(static_cast<unsigned char>(*c))) { square += *c - '0'; continue; }
        const char* letters = "pnbrqk";
        // The index in "pnbrqk" plus one gives the type, pawn 1 to king 6.
        int type = static_cast<int>(std::strchr(letters, std::tolower(*c)) - letters) + 1;
        int colour = std::isupper(static_cast<unsigned char>(*c)) ? WHITE : BLACK;
        pos.piece_type[square] = static_cast<u8>(type);
        pos.piece_colour[square] = static_cast<u8>(colour);
        ++square;
    }
    // Slots are handed out in square order from a1 up, so which piece of a kind gets which slot
    // depends on where it stands.
    for (int s = 0; s < 64; ++s) {
        if (!pos.piece_type[s]) continue;
        int c = pos.piece_colour[s], t = pos.piece_type[s], slot = -1;
        PieceSet& live = pos.pieces[c];
        if (t == PAWN) {
            // Pawns take the highest free slot, from 15 down to 8.
            for (int i = 15; i >= 8 && slot < 0; --i)
                if (!(live & (1u << i))) slot = i;
        } else {
            // A bishop tries only the preference row of its square's colour; other pieces try rows
            // 0 then 1.
            int first = t == BISHOP ? SQUARE_COLOUR[s] : 0, last = t == BISHOP ? SQUARE_COLOUR[s] : 1;
            for (int row = first; row <= last && slot < 0; ++row) {
                u32 bit = SLOT_PREFERENCE[row][t];
                if (!(live & bit)) slot = set_lowest(bit);
            }
            // With no preferred slot free, the lowest free slot from 8 up is used.
            for (int i = 8; i < 16 && slot < 0; ++i)
                if (!(live & (1u << i))) slot = i;
        }
        live |= 1u << slot;
        pos.piece_square[c][slot] = static_cast<u8>(s);
        pos.slot_bit[s] = 1u << slot;
    }
    board_compute_piece_sets(pos);
    pos.side_to_move = static_cast<u32>(side);
    pos.ply = ply;
}
