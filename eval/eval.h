// The static evaluation: scores in units of 128 per pawn, from the side to
// move's view; the evaluation cache, the material table and the globals the
// search sets for the evaluation.
#pragma once

#include <array>

#include "board/base.h"
#include "eval/tables.h"

// --- UndoRecord flag bits written by the evaluation ------------------------
// Bits 8-11 hold the result kind; kinds 8-15 are draws.
inline constexpr int RESULT_KIND_SHIFT = 8;
inline constexpr u16 RESULT_KIND_MASK = 0x0f00;
inline constexpr int RESULT_KIND_NONE = 0;
inline constexpr int RESULT_KIND_LOSS = 6;
inline constexpr int RESULT_KIND_WIN = 7;
inline constexpr int RESULT_KIND_FIRST_DRAW = 8;
inline constexpr int RESULT_KIND_STALEMATE = 12;
inline constexpr int RESULT_KIND_MATERIAL_DRAW = 13;
inline constexpr int RESULT_KIND_DRAW = 14;
constexpr int result_kind_flags(int kind) { return kind << RESULT_KIND_SHIFT; }
constexpr int result_kind(u32 flags) { return static_cast<int>((flags >> RESULT_KIND_SHIFT) & 15); }
constexpr bool result_kind_is_draw(int kind) { return kind >= RESULT_KIND_FIRST_DRAW; }

inline constexpr u16 EVAL_FLAG_FULL = 0x0080;  // full evaluation done
inline constexpr u16 EVAL_FLAG_ROOT = 0x1000;  // root evaluation or tablebase result
// Flag bits the evaluation cache keeps (threat flags, full flag, result kind, root).
inline constexpr u16 EVAL_CACHED_FLAGS = 0x1fff;

// Depth argument that marks a root evaluation.
inline constexpr int EVAL_ROOT_DEPTH = 128;

// --- endgame classes --------------------------------------------------------
inline constexpr int CLASS_PAWNS_AGAINST_BISHOP = 1;  // pawns against bishop and pawns
inline constexpr int CLASS_KQKP = 2;
inline constexpr int CLASS_KRPKR = 3;
inline constexpr int CLASS_KRPPKR = 4;
inline constexpr int CLASS_NORMAL = 15;
inline constexpr int CLASS_LONE_KING = 16;
inline constexpr int CLASS_LONE_KING_BISHOP = 17;  // bare king against bishop and pawns
inline constexpr int CLASS_PAWN_ENDING = 18;
inline constexpr int CLASS_KPK = 19;
inline constexpr int CLASS_MINOR_DRAW = 20;    // drawn unless the defending king is cornered
inline constexpr int CLASS_INSUFFICIENT = 21;  // drawn

// --- material classes -------------------------------------------------------
// A MaterialClass: pawn index in bits 0-1, piece class in bits 2-6. The piece
// class is a minor code (by knights and bishops) plus a major code (by rooks
// and queens).
constexpr int minor_code(int knights, int bishops) {
    if (knights + bishops > 2) return 7;
    constexpr int codes[3][3] = {{0, 2, 6}, {1, 3, 7}, {5, 7, 7}};  // [knights][bishops]
    return codes[knights][bishops];
}
inline constexpr int MINOR_CODE_MANY = 7;  // three or more minor pieces
constexpr int major_code(int rooks, int queens) {
    if (rooks + queens > 1) return 24;
    return rooks ? 8 : queens ? 16 : 0;
}
inline constexpr int MAJOR_CODE_MANY = 24;  // two or more major pieces

// By the pawn count of a signature (bits 16-19): 0, 1, 2, then 3 for 3 to 8.
inline constexpr std::array<u8, 16> MATERIAL_PAWN_INDEX = {0, 1, 2, 3, 3, 3, 3, 3,
                                                          3, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<u8, 256> make_material_piece_index() {
    std::array<u8, 256> t{};
    for (int i = 0; i < 256; ++i) {
        int n = i & 3, b = (i >> 2) & 3, r = (i >> 4) & 3, q = (i >> 6) & 3;
        t[i] = static_cast<u8>((minor_code(n, b) + major_code(r, q)) << 2);
    }
    return t;
}
// By signature bits 20-27 (knights, bishops, rooks, low two bits of queens):
// the piece class times 4.
inline constexpr auto MATERIAL_PIECE_INDEX = make_material_piece_index();
static_assert(MATERIAL_PIECE_INDEX[0x11] == (1 + 8) << 2);  // rook and knight
static_assert(MATERIAL_PIECE_INDEX[0x08] == 6 << 2 && MATERIAL_PIECE_INDEX[0x50] == 24 << 2);

// Count units of one man of each type in a MaterialSignature; subtracting one
// gives the signature that a capture of that type leaves.
inline constexpr std::array<u32, 7> SIGNATURE_TYPE_UNIT = {0, 0x10000, 0x100000, 0x400000,
                                                          0x1000000, 0x4000000, 0};

constexpr int material_class(u32 signature) {
    return MATERIAL_PAWN_INDEX[(signature >> 16) & 15] | MATERIAL_PIECE_INDEX[(signature >> 20) & 255];
}

// Row: MaterialClass of the side to move; column: of the opponent. Bit 7 set:
// bits 0-4 are an endgame class; clear: bits 0-4 are an imbalance v, the
// correction being v * 32 - 512 (16 means none). Bit 5: the side to move
// cannot win; bit 6: the opponent cannot win.
inline constexpr int MATERIAL_TABLE_SIZE = 128 * 128;
extern const std::array<u8, MATERIAL_TABLE_SIZE> MATERIAL_TABLE;
inline constexpr u8 MATERIAL_SPECIAL = 0x80;
inline constexpr u8 MATERIAL_SIDE_CANNOT_WIN = 0x20;
inline constexpr u8 MATERIAL_OPPONENT_CANNOT_WIN = 0x40;
constexpr int material_correction(u8 entry) { return (entry & 31) * 32 - 512; }

// Above this material (either side) the table is not consulted.
inline constexpr int MATERIAL_TABLE_LIMIT = 1888;

// --- game phase -------------------------------------------------------------
// Recomputes the phase words and the trade term when either side's material
// signature changed since the last update.
void eval_update_phase(Position* pos);
// Forgets the phase key, so that the next update recomputes.
void eval_phase_cache_clear(Position* pos);

// --- globals set by the search for the evaluation ----------------------------
// Score of a draw for each side (the negated draw value for the root side).
extern i32 DrawScore[2];
// Each side's material at the search root.
extern i32 RootMaterial[2];
// Set while the root side plays on in a drawn tablebase position.
extern u8 SwindleActive;
// Largest number of men of a registered tablebase, for this search (0 = none).
extern u8 SearchTablebaseMen;
// Playing style: arithmetic shifts applied to hanging values and threats.
struct StyleShiftWords {
    i32 hanging[2];  // 6 by default, 7 for the side the style spares
    i32 threat[2];   // 5 by default
};
extern StyleShiftWords StyleShifts;
// 0, or side + 1 of the side whose shifts the playing style changed.
extern u8 StyleSide;
// Observed extremes of the positional score in this search, by side to move.
extern i32 LazyMarginMax[2];
extern i32 LazyMarginMin[2];
// The search writes them only through these. At a search start: the draw
// score (draw_word: SearchSettings word 4, minus the draw value), the root
// material, the tablebase men of this search and the playing style's shifts
// (style: the option word's Playing Style field) for the root side.
void eval_begin_search(const Position& root, int side, i32 draw_word, u8 tablebase_men, u32 style);
// The positional score's extremes forgotten (a new search's counters).
void eval_reset_lazy_margins();
void eval_set_swindle(bool active);
// No tablebase for the rest of this search.
void eval_drop_tablebases();

// --- evaluation cache ----------------------------------------------------------
// Four words: the checks are the key words XORed with the data, so a torn
// entry (words of two different stores) fails the test and reads as a miss.
struct EvalCacheEntry {
    u32 check0;  // key B ^ data0
    u32 check1;  // key A ^ data1
    u32 data0;   // bits 0-12 flag bits, 16-31 score + 8192
    u32 data1;   // bits 0-15 threat word, 16-31 threat move
};
static_assert(sizeof(EvalCacheEntry) == 16);

struct EvalCacheTables {
    EvalCacheEntry* table[2];  // by side to move
    u32 mask;                  // entries per table - 1; 0 = no cache
    u32 size_tag;              // entries of both tables (KB * 64); 0 = no cache
};
extern EvalCacheTables EvalCache;

// Sizes the cache to kb kilobytes; returns kb * 64, or 0 when no cache could be
// had. The size already held keeps the tables and their contents.
u32 evalcache_alloc(u32 kb);
void evalcache_clear();
void evalcache_free();

// --- the evaluation -------------------------------------------------------------
// Score of pos for side (the side to move). search_ply counts from the root (1),
// not the game ply; depth is the remaining depth (128 at the root, 0 or less in
// the quiescence search, where the lazy exit is allowed).
int eval_evaluate(Position* pos, int side, int search_ply, int depth, int alpha, int beta);
// 1 when the side stands to lose more than margin through its hanging pieces.
int eval_hanging_loss_exceeds(Position* pos, int side, int margin);

// Called by eval_evaluate; each returns what its comment says. flags words hold
// UndoRecord flag bits (the result kind in bits 8-11), scales sixteenths.
// Positional score for the side to move, class at most 15.
int eval_positional(Position* pos, int side, int strong, int cls);
// King and queen against king and pawn, from the strong side's view; may set
// the result kind to a known draw.
int eval_kqkp(Position* pos, int side, int strong, int* flags);
// King, rook and pawn against king and rook, from the strong side's view; may
// lower the scale.
int eval_krpkr(Position* pos, int strong, int* scale);
// King and pawn against king, from the side to move's view; ORs the result kind.
int eval_kp_race(Position* pos, int side, int strong, int* flags, const AttackEntry* strong_map);
// Lone-king evaluator (classes 16 and 17): the score for the side to move,
// estimate included; may set a decided result kind.
int eval_lone_king(Position* pos, int side, int strong, int search_ply, int estimate, int* flags);
// Wrong-coloured bishop test (classes 1 and 17): may lower the scale and set a
// known draw.
void eval_wrong_bishop(Position* pos, int side, int strong, int* flags, int* scale);
// Pawn-ending evaluator (class 18): the score for the side to move, estimate
// included.
int eval_pawn_ending(Position* pos, int side, int estimate);
// The king-and-pawn rule set with the pawn's side to move, from that side's
// view: sets the result kind (win or draw) and returns the score.
int eval_kpk_rule(int king, int side, int defender, int pawn, int* flags);

// Set-up starts a game with no development counted.
void eval_reset_development_counts();

// --- root tables, prepared once per search ----------------------------------
// Builds the root piece-square tables, storm settings and mop-up table from
// the root Position. Called by the root search before its first iteration.
void eval_prepare_root();

// Piece-square values by (piece type - 1, side, square); read-only while a
// search runs.
extern i16 RootPieceSquare[6][2][64];
inline i32 root_table(int type, int side, int square) {
    return RootPieceSquare[type - 1][side][square];
}
// Minor pieces (of four) that have left b1, c1, f1, g1 (b8, c8, f8, g8); kept
// for a game, cleared by set-up.
extern u8 DevelopmentCount[2];
// Pawn-storm mode by side (4 = no storm) and the files it storms (bit per file).
inline constexpr u8 STORM_NONE = 4;
extern u8 StormMode[2];
extern u8 StormFileMask[2];
// Square table that drives a lone king: CENTRE_DISTANCE, or a corner table
// for king, bishop and knight against king.
extern const i8* MopUpTable;
extern const std::array<i8, 64> CENTRE_DISTANCE;
extern const std::array<i8, 64> KBNK_CORNER_LIGHT_BISHOP;
extern const std::array<i8, 64> KBNK_CORNER_DARK_BISHOP;

// What the root preparation saw of the pawns: counts of blocked (a pawn on
// the next square) and free pawns, file sets, and the weights derived from them.
struct RootPawnSummary {
    u8 blocked[2];
    u8 free[2];
    u8 files[2];
    i32 knight_weight;       // K
    i32 bishop_weight;       // B
    i32 majority_bonus[2];   // Wb, Bb
};
extern RootPawnSummary RootPawns;
// The king's endgame base table (a1 first), before the root blends it.
extern const std::array<i8, 64> KING_ENDGAME;

// --- pawn structure -----------------------------------------------------------
// Pawn term of both sides from White's view (White's pawns - Black's); fills
// the centre bytes and the promotion threats in the threat slots.
int eval_pawns(Position* pos, int side);

// --- positional evaluation ------------------------------------------------------
// King safety of both sides, from White's view (White's king - Black's).
// Points the own map at each side in turn; the caller restores it.
int eval_king_safety(Position* pos);
// Pins and skewers against the piece of `side` on `square`: returns the gain
// the enemy stands to make; *inout brings the piece's defence burden and
// takes back the extra term.
int eval_xray_threat(Position* pos, int side, int square, int* inout);
// 1 when the side stands to lose more than margin through its hanging pieces.
int eval_hanging_loss_exceeds(Position* pos, int side, int margin);
