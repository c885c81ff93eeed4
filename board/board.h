// The position record, the search instance around it, moves and the board's
// public functions. Every other subsystem reads the board through this header.
#pragma once

#include <array>

#include "board/base.h"
#include "board/tables.h"

// --- moves ----------------------------------------------------------------
inline constexpr int MOVE_QUIET = 0;
inline constexpr int MOVE_CASTLE = 1;
inline constexpr int MOVE_PROMOTE_QUEEN = 2;
inline constexpr int MOVE_PROMOTE_KNIGHT = 3;
inline constexpr int MOVE_CAPTURE = 4;
inline constexpr int MOVE_EN_PASSANT = 5;
inline constexpr int MOVE_PROMOTE_ROOK = 6;
inline constexpr int MOVE_PROMOTE_BISHOP = 7;
inline constexpr u16 MOVE_CHECK_BIT = 0x8000;
inline constexpr u16 MOVE_KIND_MASK = 0x7000;

constexpr int move_to(Move m) { return m & 63; }
constexpr int move_from(Move m) { return (m >> 6) & 63; }
constexpr int move_kind(Move m) { return (m >> 12) & 7; }
constexpr Move make_move(int from, int to, int kind = MOVE_QUIET) {
    return static_cast<Move>(to | (from << 6) | (kind << 12));
}
// Kinds 0-1, a quiet move or castling: both high kind bits clear.
constexpr bool move_is_quiet_or_castle(Move m) { return (m & 0x6000) == 0; }
// From and to squares alone, without kind and check bit.
constexpr u16 move_squares(Move m) { return static_cast<u16>(m & 0xfff); }
constexpr bool move_is_promotion(Move m) {
    int k = move_kind(m);
    return k == MOVE_PROMOTE_QUEEN || k == MOVE_PROMOTE_KNIGHT || k == MOVE_PROMOTE_ROOK ||
           k == MOVE_PROMOTE_BISHOP;
}

// --- records ----------------------------------------------------------------
// The attacks of one side on one square.
struct AttackEntry {
    u16 weights;     // direct attackers: bit 0 king, 1-3 queens (2 each), 4-5 rooks,
                     // 6-7 bishops, 8-9 knights, 10-11 pawns
    u16 direct;      // PieceSet of direct attackers
    u8 xray_weight;  // 2 per x-ray attacker
    u8 count;        // direct and x-ray attackers together
    u16 xray;        // PieceSet of x-ray attackers
};
static_assert(sizeof(AttackEntry) == 8);

// One made move (or null move) on the undo stack.
struct UndoRecord {
    u16 move;              // as made, check bit included; 0 for a null move
    u16 captured_bit;      // slot bit of the captured piece (or the pawn taken en passant)
    u8 captured_type;      // type on the to-square before the move
    u8 mover;
    u8 target_moved_count;
    u8 ep_before;
    u16 last_irreversible_before;
    u32 key_a_before;
    u32 key_b_before;
    u16 flags;             // bit 15 side to move in check; the rest belong to eval and search
    i16 eval_score;
    i16 threat_word;
    u16 threat_move;
    i8 balance_before;
    i8 gain_before;
    i16 gain_net;
};

inline constexpr u16 UNDO_FLAG_CHECK = 0x8000;

struct MoveEntry {
    Move move;
    i16 score;
};

// What a move's make saves of the attack side of the position, so that its
// unmake puts it back with one copy instead of repairing every ray again.
struct alignas(64) AttackSnapshot {
    AttackEntry attack_maps[2][64];
    i32 hanging_value[64];
    PieceSet hanging_set[2];
    i32 hanging_sum[2];
};

// --- the position ----------------------------------------------------------
// Nothing in the record points into the record itself (indices and accessors
// instead), so that a Position (and a SearchTree) is trivially copyable
// between search instances.
struct Position {
    u32 side_to_move;
    u8 piece_type[64];       // PieceType by square, 0 empty
    u8 piece_colour[64];     // 2 exactly where piece_type is 0
    u8 moved_count[64];      // moves made by the piece on the square (wraps)
    u8 piece_square[2][16];  // square of each slot, 255 never used; stale when captured
    PieceSet pieces[2];      // live slots; slot 0 (king) always set
    PieceSet diagonal_sliders[2];
    PieceSet orthogonal_sliders[2];
    PieceSet sliders[2];
    PieceSet pawns_by_rank[2][8];
    i32 undo_index;  // index in undo of the last move made (undo_top)
    i32 ply;         // game ply; 1 after set-up
    i32 last_irreversible_ply;
    i32 balance_change;   // change of the hanging sums by the last move, mover's view
    i32 balance_shifted;  // balance_change >> 6
    i32 gain_shifted;     // last_gain >> 5
    u32 key_a;
    u32 key_b;
    u8 last_to_square;  // 0 after a null move
    u8 ep_square;       // 0 none
    u8 own_side;        // whose map own_map is; opponent_map is the other one
    u8 reserved0;
    PieceSet pawns[2];
    PieceSet knights[2];
    PieceSet bishops[2];
    PieceSet rooks[2];
    PieceSet queens[2];
    u32 material_signature[2];
    PieceSet hanging_set[2];
    u32 slot_bit[64];
    i32 hanging_value[64];
    u8 pawn_files[2][10];  // files -1..8; bit r = a pawn on rank r
    PieceSet dirty_set[2];
    i32 hanging_sum[2];
    i32 material[2];
    i32 threat_slots[2][2];  // largest and second threat of each side (eval)
    i32 saved_hanging_sum[2];
    PieceSet sole_guard_set;
    u8 sole_guard_squares[16];
    i32 king_attackers[2];  // eval's working set of enemy pieces bearing on each king
    i32 check_bonus_base;
    // Phase words (eval): the cache key, then the derived words.
    u32 phase_cache_key[2];
    i32 non_pawn_difference;
    i32 trade_term;
    i32 phase;
    i32 phase_half;
    i32 inverse_phase;
    i32 inverse_phase_half;
    i32 inverse_phase_quarter;
    i32 inverse_phase_eighth;
    u16 killer1[MAX_PLY];
    u16 killer2[MAX_PLY];
    AttackEntry attack_maps[2][64];
    UndoRecord undo[UNDO_RECORDS];
    i32 last_gain;
    u8 centre[2][2];  // [side][square colour] (eval)
    u8 castling_file_mask[2];  // files (bit per file) of each side's king shelter (eval)
    i32 null_reduction;
    u64 root_move_nodes;
    i32 abort_score[2];
    u32 check_history[2];
    u32 poll_word;  // 0: this instance polls clock and input
    // Bit i: attack_snapshots[i] holds the state before the move of undo
    // record i. Without it (castling, en passant, a record set up by hand)
    // unmake repairs the maps move by move.
    u64 snapshot_valid;
    // Last, so that a copy for another thread can leave them out.
    AttackSnapshot attack_snapshots[UNDO_RECORDS];

    AttackEntry* own_map() { return attack_maps[own_side]; }
    AttackEntry* opponent_map() { return attack_maps[own_side ^ 1]; }
    const AttackEntry* own_map() const { return attack_maps[own_side]; }
    const AttackEntry* opponent_map() const { return attack_maps[own_side ^ 1]; }
    UndoRecord* undo_top() { return &undo[undo_index]; }
    const UndoRecord* undo_top() const { return &undo[undo_index]; }
    // Pawn-file byte of a side for files -1..8.
    u8& pawn_file(int side, int file) { return pawn_files[side][file + 1]; }
    u8 pawn_file(int side, int file) const { return pawn_files[side][file + 1]; }
    // The pair of sets holding the pieces that attack along a direction.
    PieceSet* direction_attackers(int direction) {
        return direction < 4 ? orthogonal_sliders : direction < 8 ? diagonal_sliders : knights;
    }
    const PieceSet* direction_attackers(int direction) const {
        return direction < 4 ? orthogonal_sliders : direction < 8 ? diagonal_sliders : knights;
    }
    // Per-type sets by piece type 1-6; the king's pair holds slot 0 for both sides.
    PieceSet* type_sets(int type);
    const PieceSet* type_sets(int type) const;
    int king_square(int side) const { return piece_square[side][0]; }
};

inline constexpr PieceSet KING_SET_PAIR[2] = {1, 1};

inline PieceSet* Position::type_sets(int type) {
    switch (type) {
        case PAWN: return pawns;
        case KNIGHT: return knights;
        case BISHOP: return bishops;
        case ROOK: return rooks;
        case QUEEN: return queens;
        default: return const_cast<PieceSet*>(KING_SET_PAIR);
    }
}
inline const PieceSet* Position::type_sets(int type) const {
    return const_cast<Position*>(this)->type_sets(type);
}

constexpr std::array<u16, MAX_PLY> make_pv_offsets() {
    std::array<u16, MAX_PLY> t{};
    int at = 0;
    for (int p = 1; p < MAX_PLY; ++p) {
        t[p] = static_cast<u16>(at);
        at += MAX_PLY - p;
    }
    return t;
}
// Start of each ply's share of the triangular PV store.
inline constexpr auto PV_OFFSET = make_pv_offsets();
static_assert(PV_OFFSET[MAX_PLY - 1] + 1 <= PV_STORE_SIZE);

// One search instance: a position with its PV rows and move lists.
struct SearchTree {
    Position position;
    u16 pv_store[PV_STORE_SIZE];
    MoveEntry move_store[MOVE_STORE_SIZE];
    // Start of each ply's move list as an index in move_store; ply p's list ends
    // where ply p + 1's begins. One entry more than plies.
    u16 movelist_index[MAX_PLY + 1];

    u16* pv(int ply) { return pv_store + PV_OFFSET[ply]; }
    const u16* pv(int ply) const { return pv_store + PV_OFFSET[ply]; }
    MoveEntry* movelist(int ply) { return move_store + movelist_index[ply]; }
    void set_movelist_end(int ply, const MoveEntry* end) {
        movelist_index[ply + 1] = static_cast<u16>(end - move_store);
    }
};

// A copy of the position for another search instance, without the saved
// attack states: the copy never takes back a move it did not make itself.
void board_copy_position(Position& to, const Position& from);

// --- global board state -----------------------------------------------------
// The search instances; instance 0 holds the root Position of the game.
extern SearchTree SearchInstances[SEARCH_INSTANCES];
inline SearchTree& root_tree() { return SearchInstances[0]; }
inline Position& root_position() { return SearchInstances[0].position; }

// Working square keys and castling rook squares (a Chess960 set-up changes them).
extern std::array<u32, 64> ZOBRIST_SQUARE_KEYS;
extern std::array<u8, 4> CASTLING_ROOK_SQUARES;
// Puts the standard square keys and rook squares back.
void board_restore_castling_tables();
// Castling by rook files (Chess960 rules) in the game set up last: set-up
// decides it from the castling field, the generator and make read it.
extern bool Chess960Castling;
inline bool chess960_castling() { return Chess960Castling; }
// Set-ups run so far, rejected ones included: a caller compares it to tell
// whether a set-up ran at all.
extern u32 BoardSetupCount;

// The root board arrays, as published at start-up for set-up from lists and
// the move reader.
extern const u8* RootBoardTypes;
extern const u8* RootBoardColours;

// Derives the redundant piece sets, material and signature from the piece lists.
void board_compute_piece_sets(Position& pos);
void board_publish_pointers(Position& pos);

// --- making moves -------------------------------------------------------------
// Makes a pseudo-legal move of the side to move; tests nothing.
void board_make_move(Position& pos, Move move);
// Called by board_make_move, before its attack-map work, with the side to move
// and key word B of the position it makes (moves other than castling and en
// passant): the layers above start fetching what they will look up under that
// key. Installed by them; null when nothing is to be fetched.
using KeyPrefetch = void (*)(int side, u32 key_b);
void board_set_key_prefetch(KeyPrefetch prefetch);
// Takes back the move of the top undo record.
void board_unmake_move(Position& pos);
// Passes the move to the other side and back.
void board_make_null_move(Position& pos);
void board_unmake_null_move(Position& pos);
// Parts of make and unmake (make/do 1, unmake/undo 0): the pawn taken en
// passant, and king and rook of a castling (Chess960: king square to rook
// square).
void board_do_en_passant(Position& pos, int from, int to, int make);
void board_castle_standard(Position& pos, int side, int other, int from, int to, int make);
void board_castle_chess960(Position& pos, int side, int other, int king_square, int rook_square,
                           int make);

// After a make: 1 when `mover`, the side that just moved, left its own king
// attacked by the side now to move. Every make of a pseudo-legal move is
// followed by this test.
inline bool board_king_left_attacked(const Position& pos, int mover) {
    return pos.own_map()[pos.king_square(mover)].weights != 0;
}

// --- set-up -------------------------------------------------------------------
// CastlingWord: bits 0-5 en-passant square (valid with bit 11), 9/10 White
// king/queen side, 12/13 Black king/queen side, 14 rights given by rook files;
// rook files with a valid bit: 16-19 Black king side, 20-23 Black queen side,
// 24-27 White king side, 28-31 White queen side.
inline constexpr u32 CASTLING_WHITE_KING = 0x200;
inline constexpr u32 CASTLING_WHITE_QUEEN = 0x400;
inline constexpr u32 CASTLING_EP_GIVEN = 0x800;
inline constexpr u32 CASTLING_BLACK_KING = 0x1000;
inline constexpr u32 CASTLING_BLACK_QUEEN = 0x2000;
inline constexpr u32 CASTLING_BY_FILES = 0x4000;
inline constexpr u32 CASTLING_ALL = 0x3600;
inline constexpr int CASTLING_FILE_BLACK_KING = 16;
inline constexpr int CASTLING_FILE_BLACK_QUEEN = 20;
inline constexpr int CASTLING_FILE_WHITE_KING = 24;
inline constexpr int CASTLING_FILE_WHITE_QUEEN = 28;

// PlacementList: a byte 1 to clear the board first, then (square, type,
// colour) triples, closed by ('c', move number 1-255, side to move).
inline constexpr u8 PLACEMENT_END = 'c';
inline constexpr int PLACEMENT_LIST_SIZE = 1 + 3 * 64 + 3;

// Set-up concerns the board and the game record alone; the engine's callers
// go through the front end's engine_setup_fen and engine_new_game, which also
// make the search, the evaluation and the clocks forget the previous game.
//
// Reads FEN text (comments in braces are cut out of it in place) and sets the
// game up from it: 1 done (or a king missing: nothing changes), 0 rejected.
int fen_parse(char* text);
// 1 accepted; 0 rejected, and the previous board set up again.
int board_setup_from_list(const u8* list, u32 castling_word);
// A new game from the standard start position.
void game_new_startpos();
// Mode 0/1: the root board as it stands, that side to move; 2/3: the start
// position, White to move. 0 when the side not to move is in check.
int board_setup_position(int mode, u32 castling_word);

// --- move generation (movegen.cpp) ---------------------------------------------
// Generators fill the list of search ply `search_ply` (root 1; not the game ply
// Position::ply) starting at tree.movelist(search_ply) and store its end as the
// start of search_ply + 1. Each list holds at most MAX_MOVES entries, so the
// store cannot overflow as long as 0 <= search_ply < MAX_PLY (asserted).
// They work for the side to move and leave the entries unordered: the search
// orders them (search/ordering.h). flags 0 adds rook and bishop promotions.
int movegen_all(SearchTree& tree, int side, int search_ply, int flags);
// kind 1: captures, en passant, pushes to promotion; 2: also quiet checks;
// 6: also quiet checks and pawn pushes to the seventh rank.
int movegen_tactical(SearchTree& tree, int side, int search_ply, int kind);
// *info: king moves in the low bits, EVASION_DOUBLE_CHECK, EVASION_SLIDER_NOT_LAST.
int movegen_evasions(SearchTree& tree, int side, int search_ply, int flags, u32* info);
inline constexpr u32 EVASION_DOUBLE_CHECK = 0x2000;
inline constexpr u32 EVASION_SLIDER_NOT_LAST = 0x4000;

// 1 when the move is possible for the side to move; rewrites its kind bits
// (keeping only the check bit and a promotion kind of what it was given).
int movegen_is_pseudo_legal(const Position& pos, int side, Move* move);
// 0, or direction (checker to king) * 8 + type of the checking piece; 1 for a pawn.
int movegen_gives_check(const Position& pos, Move move, int side);
// 1 when emptying the square uncovers a check of the side's slider on the enemy king.
int movegen_discovers_check(const Position& pos, int side, int square);
// 1 when a piece of the type could move from one square to the other unhindered.
int board_ray_clear(const Position& pos, int type, int from, int to);
// 1 when the side (to move, not in check) has no legal move.
int movegen_no_legal_move(Position& pos, int side);

// The form killer1/killer2 hold: (moving type - 1) * 64 + to-square, no side part.
constexpr int killer_index(int type, int to) { return (type - 1) * 64 + to; }

// --- move text (movetext.cpp) ----------------------------------------------------
// Flags of move_to_text. Bits 0-2 the SAN word's piece type, 8-11 an appended mark.
inline constexpr u32 TEXT_FROM_FILE = 0x8;
inline constexpr u32 TEXT_FROM_RANK = 0x10;
inline constexpr u32 TEXT_MATE = 0x800;
inline constexpr u32 TEXT_COORDINATE = 0x1000;
inline constexpr u32 TEXT_NO_FILL = 0x2000;
inline constexpr u32 TEXT_SAN = 0x4000;
inline constexpr u32 TEXT_ONE_BLANK = 0x8000;
// Coordinate form with one trailing blank, as the UCI output writes moves.
inline constexpr u32 MOVE_TEXT_UCI = 0x9000;
// Writes the move into the move text buffer (overwritten by every call).
const char* move_to_text(Move move, u32 flags);
// Reads coordinate or short algebraic text for SideToMove on the root Position;
// 0 when rejected. Only a promotion kind is set: movegen_is_pseudo_legal
// completes the move before it is played.
Move move_from_text(const char* text);
// SAN word of a move of the root Position, before the move is made: bits 0-2
// the moving type (0 or 1 a pawn), TEXT_FROM_FILE, TEXT_FROM_RANK.
u32 move_san_disambiguation(Move move);
// The square of the only piece of the type that can go to `to` and fits the
// hints (8 file, 16 rank of hint_square), pinned pieces left out; 255 otherwise.
int move_san_find_from(int side, u32 hints, int type, int hint_square, int to);
