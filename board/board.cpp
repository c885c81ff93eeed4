// The board's global state (search instances, working key copies) and the
// derivation of the redundant piece sets from the piece lists.
#include "board/board.h"

#include <cstring>

SearchTree SearchInstances[SEARCH_INSTANCES];

std::array<u32, 64> ZOBRIST_SQUARE_KEYS = ZOBRIST_SQUARE_KEYS_ORIGINAL;
std::array<u8, 4> CASTLING_ROOK_SQUARES = CASTLING_ROOK_SQUARES_ORIGINAL;
bool Chess960Castling = false;
u32 BoardSetupCount = 0;

const u8* RootBoardTypes = nullptr;
const u8* RootBoardColours = nullptr;

void board_restore_castling_tables() {
    ZOBRIST_SQUARE_KEYS = ZOBRIST_SQUARE_KEYS_ORIGINAL;
    CASTLING_ROOK_SQUARES = CASTLING_ROOK_SQUARES_ORIGINAL;
}

// Material is only added to here, never cleared first, so whatever pos.material holds on entry
// carries into the result; every other derived set is zeroed above.
void board_compute_piece_sets(Position& pos) {
    std::memset(pos.pawns_by_rank, 0, sizeof pos.pawns_by_rank);
    std::memset(pos.pawn_files, 0, sizeof pos.pawn_files);
    for (int side = 0; side < 2; ++side) {
        pos.pawns[side] = pos.knights[side] = pos.bishops[side] = 0;
        pos.rooks[side] = pos.queens[side] = 0;
        pos.diagonal_sliders[side] = pos.orthogonal_sliders[side] = pos.sliders[side] = 0;
        pos.material_signature[side] = 0;
    }
    for (int side = 0; side < 2; ++side) {
        // Slot 0 is the king and is left out, so the king adds no material or signature; its type
        // sets come from KING_SET_PAIR instead.
        PieceSet live = pos.pieces[side] & ~1u;
        while (live) {
            int slot = set_highest(live);
            live ^= 1u << slot;
            u32 bit = 1u << slot;
            // The type is read through the slot's square, so piece_square and piece_type must
            // agree for every live slot.
            int s = pos.piece_square[side][slot];
            int t = pos.piece_type[s];
            pos.material[side] += PIECE_VALUES[t];
            pos.material_signature[side] += SIGNATURE_INCREMENT[t];
            switch (t) {
                case PAWN:
                    pos.pawns[side] |= bit;
                    pos.pawns_by_rank[side][square_rank(s)] |= bit;
                    // Example: a pawn on file index 4, rank index 1 sets bit 0x02 of
                    // pawn_files[side][5], through the +1 offset of pawn_file.
                    pos.pawn_file(side, square_file(s)) |= static_cast<u8>(1u << square_rank(s));
                    break;
                case KNIGHT: pos.knights[side] |= bit; break;
                case BISHOP:
                    pos.bishops[side] |= bit;
                    pos.diagonal_sliders[side] |= bit;
                    pos.sliders[side] |= bit;
                    break;
                case ROOK:
                    pos.rooks[side] |= bit;
                    pos.orthogonal_sliders[side] |= bit;
                    pos.sliders[side] |= bit;
                    break;
                // A queen joins both slider sets, so direction_attackers returns it for all eight
                // line directions.
                case QUEEN:
                    pos.queens[side] |= bit;
                    pos.diagonal_sliders[side] |= bit;
                    pos.orthogonal_sliders[side] |= bit;
                    pos.sliders[side] |= bit;
                    break;
                default: break;
            }
        }
    }
}

// Keeps pointers to the arrays of the Position passed in, not copies, so later changes to that
// board show through them.
void board_publish_pointers(Position& pos) {
    RootBoardTypes = pos.piece_type;
    RootBoardColours = pos.piece_colour;
}
