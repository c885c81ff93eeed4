// Stand-ins for board functions that are not built yet; each goes when its
// real implementation lands. The two line tests follow their definitions, so
// that the evaluation that uses them can be tested meanwhile.
#include "board/board.h"
#include "board/game.h"

// Accepts a move when its from square carries the colour of side and its to square does not;
// neither the piece type nor its path is looked at.
int movegen_is_pseudo_legal(const Position& pos, int side, Move* move) {
    int from = move_from(*move), to = move_to(*move);
    return pos.piece_colour[from] == side && pos.piece_colour[to] != side;
}

int game_count_repetitions(const Position&) { return 0; }

int game_play_move(int, Move) { return 0; }
void game_take_back_move() {}
void game_init_root_undo() {}
int game_is_repetition(const Position&) { return 0; }

// Plies below 2 are ignored because the clock is the running total of the same side's record two
// plies earlier plus this move's time.
void game_record_set(i32 ply, u32 time_ms, u16 flags, i32 score, i32 depth) {
    if (ply < 2 || ply >= GAME_RECORD_PLIES) return;
    GameMoveRecord& r = GameRecord[ply];
    r.clock_ms = GameRecord[ply - 2].clock_ms + time_ms;
    r.search_flags = flags;
    // A score of -32768 takes the negated score of the previous ply, with a depth of at least 1.
    if (score == -32768) {
        r.score = static_cast<i16>(-GameRecord[ply - 1].score);
        if (depth == 0) depth = 1;
    } else {
        r.score = static_cast<i16>(score);
    }
    // The low 10 bits of san_depth are kept and the depth goes in the top 6 bits, modulo 64: a
    // depth of 70 is stored as 6.
    r.san_depth = static_cast<u16>((r.san_depth & 0x3ff) | ((depth & 63) << 10));
}

int movegen_all(SearchTree&, int, int, int) { return 0; }
int movegen_evasions(SearchTree&, int, int, int, u32*) { return 0; }
int movegen_no_legal_move(Position&, int) { return 0; }

// Coordinate form only, enough for the UCI output.
const char* move_to_text(Move m, u32 flags) {
    // Every call writes into this one buffer, so a result is overwritten by the next call.
    static char text[16];
    if (m == 0) return "        ";
    int n = 0;
    for (int s : {move_from(m), move_to(m)}) {
        text[n++] = static_cast<char>('a' + square_file(s));
        text[n++] = static_cast<char>('1' + square_rank(s));
    }
    static constexpr char PROMOTION_LETTER[8] = {0, 0, 'q', 'n', 0, 0, 'r', 'b'};
    // The letter comes from the move kind, so a promotion from e7 to e8 of kind 2 reads "e7e8q".
    if (move_is_promotion(m)) text[n++] = PROMOTION_LETTER[move_kind(m)];
    if (flags & 0x8000) text[n++] = ' ';
    text[n] = 0;
    return text;
}
int movegen_tactical(SearchTree&, int, int, int) { return 0; }
int movegen_gives_check(const Position&, Move, int) { return 0; }

// Returns 1 when a slider of side attacks square from behind it on the line to the king of the
// other colour, and only empty squares lie between square and that king, so that moving the piece
// off square would open the line.
int movegen_discovers_check(const Position& pos, int side, int square) {
    int king = pos.king_square(side ^ 1);
    int d = SQUARE_DIRECTION[king][square];
    if (d >= 8 || king == square) return 0;
    const AttackEntry& e = pos.attack_maps[side][square];
    if ((e.weights & DIRECTION_ATTACKER_MASK[d]) == 0) return 0;
    PieceSet sliders = e.direct & pos.direction_attackers(d)[side] & pos.pieces[side];
    bool behind = false;
    while (sliders) {
        int slot = set_highest(sliders);
        sliders ^= 1u << slot;
        if (SQUARE_DIRECTION[square][pos.piece_square[side][slot]] == d) behind = true;
    }
    if (!behind) return 0;
    for (int s = DIRECTION_STEP[d][square]; s != NO_SQUARE; s = DIRECTION_STEP[d][s]) {
        if (s == king) return 1;
        if (pos.piece_type[s]) return 0;
    }
    return 0;
}

// Directions of 8 and above need no walk, because the type test alone decides them.
int board_ray_clear(const Position& pos, int type, int from, int to) {
    int d = SQUARE_DIRECTION[to][from];
    if (d == NO_DIRECTION || from == to || (TYPE_BIT[type] & LINE_MOVERS[d]) == 0) return 0;
    if (d >= 8) return 1;
    for (int s = DIRECTION_STEP[d][from]; s != NO_SQUARE; s = DIRECTION_STEP[d][s]) {
        if (s == to) return 1;
        if (pos.piece_type[s]) return 0;
    }
    return 0;
}

Move move_from_text(const char*) { return 0; }
// The one static snapshot is cleared on every call and comes back empty for a ply outside the
// record.
const GameRecordSnapshot& game_record_get(i32 p) {
    static GameRecordSnapshot snapshot;
    snapshot = GameRecordSnapshot{};
    if (p < 0 || p >= GAME_RECORD_PLIES) return snapshot;
    const GameMoveRecord& r = GameRecord[p];
    snapshot.move_time_ms = p >= 2 ? static_cast<i32>(r.clock_ms - GameRecord[p - 2].clock_ms) : 0;
    snapshot.mover_clock_ms = static_cast<i32>(r.clock_ms);
    snapshot.move = r.move;
    snapshot.score = r.score;
    snapshot.search_flags = r.search_flags;
    snapshot.san_depth = r.san_depth;
    snapshot.side = r.side;
    return snapshot;
}
