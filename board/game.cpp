// The game record and the game-level counters.
#include "board/game.h"

#include "board/board.h"

GameMoveRecord GameRecord[GAME_RECORD_PLIES];
GameMoveRecord* CurrentMoveRecord = &GameRecord[1];
i32 GamePly = 1;
i32 GamePlyCount = 1;
u64 NodesBySide[2] = {0, 0};

u32 SideToMove = WHITE;
u32 EngineSide = BLACK;
u32 OpponentSide = WHITE;
i32 GamePlyBase = 0;
u8 GameFromSetup = 0;
u8 GameEpSquare = 0;
i32 LastBookPly = -1;

void game_reset_ply_counters() {
    GamePly = 1;
    GamePlyCount = 1;
    NodesBySide[WHITE] = NodesBySide[BLACK] = 0;
}

void game_publish_counters(i32 ply, int ep_square) {
    GamePly = ply;
    GameEpSquare = static_cast<u8>(ep_square);
}

// --- playing and taking back game moves -------------------------------------------

namespace {

GameRecordSnapshot Snapshot;

// A rebase that would drop nothing (no capture or pawn move for ~400 plies)
// keeps this many of the latest plies instead.
constexpr i32 REBASE_KEEP_PLIES = 128;

inline i32 current_index() { return static_cast<i32>(CurrentMoveRecord - GameRecord); }

void copy_to_record(const UndoRecord& u, GameMoveRecord& r) {
    r.move = u.move;
    r.captured_bit = u.captured_bit;
    r.captured_type = u.captured_type;
    r.side = u.mover;
    r.target_moved_count = u.target_moved_count;
    r.ep_before = u.ep_before;
    r.last_irreversible_before = u.last_irreversible_before;
    r.key_a_before = u.key_a_before;
    r.key_b_before = u.key_b_before;
    r.check_word = u.flags;
}

void copy_to_undo(const GameMoveRecord& r, UndoRecord& u) {
    u.move = r.move;
    u.captured_bit = r.captured_bit;
    u.captured_type = r.captured_type;
    u.mover = r.side;
    u.target_moved_count = r.target_moved_count;
    u.ep_before = r.ep_before;
    u.last_irreversible_before = r.last_irreversible_before;
    u.key_a_before = r.key_a_before;
    u.key_b_before = r.key_b_before;
    u.flags = r.check_word;
}

// The last move's to-square after a take-back, from the game record: the
// undo stack holds nothing below the popped record. Record 1's placeholder
// move names no square.
void restore_last_to_square(Position& pos) {
    i32 at = current_index();
    pos.last_to_square = at >= 2 ? static_cast<u8>(move_to(GameRecord[at].move)) : 0;
    pos.snapshot_valid = 0;
    pos.undo_index = 0;
}

// Drops the records older than two plies before the last capture or pawn
// move, which no repetition test reaches, and renumbers the rest from 0. The
// game-level ply counts move with them, so move numbers go on unchanged.
void game_rebase(Position& pos) {
    i32 ply = pos.ply;
    i32 base = pos.last_irreversible_ply - 2;
    if (base < 1) base = ply - REBASE_KEEP_PLIES;  // nothing irreversible to cut at
    if (base < 1) return;
    for (i32 i = base; i <= ply; ++i) {
        GameMoveRecord r = GameRecord[i];
        r.last_irreversible_before =
            static_cast<u16>(r.last_irreversible_before > base ? r.last_irreversible_before - base : 0);
        GameRecord[i - base] = r;
    }
    pos.ply -= base;
    pos.last_irreversible_ply = 2;
    CurrentMoveRecord = &GameRecord[pos.ply];
    GamePlyBase += base;
    GamePlyCount = GamePlyCount > base ? GamePlyCount - base : 1;
    // -1 means no book move yet; a book ply from before the kept records
    // stays "long ago".
    if (LastBookPly != -1) {
        LastBookPly -= base;
        if (LastBookPly == -1) LastBookPly = -2;
    }
}

}  // namespace

void game_record_from_undo() { copy_to_record(*root_position().undo_top(), *CurrentMoveRecord); }

void game_record_to_undo() {
    Position& pos = root_position();
    pos.snapshot_valid = 0;
    pos.undo_index = 0;
    copy_to_undo(*CurrentMoveRecord, pos.undo[0]);
}

int game_play_move(int side, Move m) {
    Position& pos = root_position();
    if (side != static_cast<int>(pos.side_to_move)) return 0;
    i32 next = current_index() + 1;
    if (next >= GAME_RECORD_PLIES) return 0;
    // Only what the board accepts is made: text, book and replayed records alike.
    Move checked = m ? m : GameRecord[next].move;
    if (checked == 0 || !movegen_is_pseudo_legal(pos, side, &checked)) return 0;
    pos.snapshot_valid = 0;
    pos.undo_index = 0;  // the make fills undo record 1
    if (m != 0) {
        u32 san = move_san_disambiguation(checked);
        board_make_move(pos, checked);
        CurrentMoveRecord = &GameRecord[next];
        game_record_from_undo();
        CurrentMoveRecord->san_depth = static_cast<u16>((CurrentMoveRecord->san_depth & 0xfc00) | san);
    } else {
        CurrentMoveRecord = &GameRecord[next];
        board_make_move(pos, CurrentMoveRecord->move);
    }
    if (pos.opponent_map()[pos.king_square(side ^ 1)].weights != 0) CurrentMoveRecord->move |= MOVE_CHECK_BIT;
    if (board_king_left_attacked(pos, side)) {
        game_record_to_undo();
        CurrentMoveRecord = &GameRecord[next - 1];
        board_unmake_move(pos);
        restore_last_to_square(pos);
        game_publish_counters(pos.ply, pos.ep_square);
        return 0;
    }
    if (pos.ply > GAME_REBASE_PLY) game_rebase(pos);
    game_publish_counters(pos.ply, pos.ep_square);
    return 1;
}

void game_take_back_move() {
    Position& pos = root_position();
    if (current_index() < 2 || pos.ply < 2) return;  // record 1 is the start position
    game_record_to_undo();
    CurrentMoveRecord -= 1;
    board_unmake_move(pos);
    restore_last_to_square(pos);
    game_publish_counters(pos.ply, pos.ep_square);
}

const GameRecordSnapshot& game_record_get(i32 p) {
    Snapshot = GameRecordSnapshot{};
    if (p < 0 || p >= GAME_RECORD_PLIES) return Snapshot;
    const GameMoveRecord& r = GameRecord[p];
    Snapshot.move_time_ms = p >= 2 ? static_cast<i32>(r.clock_ms - GameRecord[p - 2].clock_ms) : 0;
    Snapshot.mover_clock_ms = static_cast<i32>(r.clock_ms);
    Snapshot.other_clock_ms = p >= 1 ? static_cast<i32>(GameRecord[p - 1].clock_ms) : 0;
    Snapshot.move = r.move;
    Snapshot.score = r.score;
    Snapshot.search_flags = r.search_flags;
    Snapshot.san_depth = r.san_depth;
    Snapshot.side = r.side;
    return Snapshot;
}

void game_record_set(i32 p, u32 time_ms, u16 flags, i32 score, i32 depth) {
    if (p < 2 || p >= GAME_RECORD_PLIES) return;
    GameMoveRecord& r = GameRecord[p];
    r.clock_ms = GameRecord[p - 2].clock_ms + time_ms;
    r.search_flags = flags;
    if (score == -32768) {  // take over the previous score
        r.score = static_cast<i16>(-GameRecord[p - 1].score);
        if (depth == 0) depth = 1;
    } else {
        r.score = static_cast<i16>(score);
    }
    r.san_depth = static_cast<u16>((r.san_depth & 0x3ff) | ((depth & 63) << 10));
}

void game_record_add_flags(i32 p, u16 flags) { GameRecord[p].search_flags |= flags; }

void game_record_clear_flags(i32 p, u16 flags) { GameRecord[p].search_flags &= static_cast<u16>(~flags); }

void game_record_set_clock(i32 p, u32 ms) { GameRecord[p].clock_ms = ms; }

void game_record_set_learn_value(i32 p, u16 value) { GameRecord[p].learn_value = value; }

void game_records_clear_flags(u16 flags) {
    for (GameMoveRecord& r : GameRecord) r.search_flags &= static_cast<u16>(~flags);
}

void game_records_forget_notes() {
    for (GameMoveRecord& r : GameRecord) {
        r.score = 0;
        r.search_flags = 0;
        r.learn_value = 0;
        r.clock_ms = 0;
        r.san_depth &= 0x3ff;
    }
}

void game_init_root_undo() {
    Position& pos = root_position();
    pos.snapshot_valid = 0;
    pos.undo_index = 1;
    pos.undo[0].flags = 0;
    UndoRecord& u = pos.undo[1];
    copy_to_undo(*CurrentMoveRecord, u);
    u.balance_before = 0;
    u.gain_before = 0;
}

// --- repetitions --------------------------------------------------------------------
// Record i holds the key of the position at ply i - 1: the positions compared
// are 4, 6, ... plies back, with the same side to move.

void game_count_ply(i32 ply, u64 nodes) {
    GamePlyCount = ply;
    NodesBySide[SideToMove & 1] += nodes;
    SideToMove ^= 1;
}

void game_set_side_to_move(u32 side) { SideToMove = side; }

void game_set_engine_side(u32 side) {
    EngineSide = side;
    OpponentSide = side ^ 1;
}

int game_count_repetitions(const Position& pos) {
    int count = 0;
    for (i32 i = pos.ply - 3; i > pos.last_irreversible_ply && i >= 0; i -= 2) {
        if (i >= GAME_RECORD_PLIES) continue;
        const GameMoveRecord& r = GameRecord[i];
        count += r.key_a_before == pos.key_a && r.key_b_before == pos.key_b;
    }
    return count;
}

int game_is_repetition(const Position& pos, i32 search_root_ply) {
    i32 i = pos.ply - 3;
    // The search path first, on the undo stack, down to the search root.
    for (i32 r = pos.undo_index - 3; i > pos.last_irreversible_ply && i > search_root_ply && r >= 0;
         i -= 2, r -= 2) {
        const UndoRecord& u = pos.undo[r];
        if (u.key_a_before == pos.key_a && u.key_b_before == pos.key_b) return 1;
    }
    for (; i > pos.last_irreversible_ply && i >= 0; i -= 2) {
        if (i >= GAME_RECORD_PLIES) continue;
        const GameMoveRecord& g = GameRecord[i];
        if (g.key_a_before == pos.key_a && g.key_b_before == pos.key_b) return 1;
    }
    return 0;
}
