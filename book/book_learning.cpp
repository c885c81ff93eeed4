// Book learning: at the end of a game the learned weights of the engine's
// book moves follow the result and the engine's scores after it left the
// book. Single records are rewritten in place in the book file.
#include <algorithm>

#include "board/game.h"
#include "book/book.h"
#include "search/search.h"
#include "search/settings.h"

namespace {

constexpr u16 ENGINE_BOOK_MOVE = GAME_FLAG_SEARCHED | GAME_FLAG_BOOK;
constexpr i32 LEARN_WEIGHT_MIN = 12;
constexpr i32 LEARN_WEIGHT_MAX = 31;
// The play after a book move is judged over the same side's next six moves.
constexpr int JUDGED_MOVES = 6;
// Thresholds of the first judged score by the book move's side; each later
// move's threshold is 16 higher. A score 128 above it counts double.
constexpr i32 JUDGE_THRESHOLD_WHITE = -64;
constexpr i32 JUDGE_THRESHOLD_BLACK = -128;
constexpr i32 JUDGE_THRESHOLD_STEP = 16;
constexpr i32 JUDGE_GOOD_MARGIN = 128;
// Learning needs Tournament style, Selectivity 2 or more and Forward
// Pruning 8 or more (SearchSettings word 2 = Forward Pruning x 16).
constexpr u32 LEARN_MIN_SELECTIVITY = 2;
constexpr i32 LEARN_MIN_FORWARD_PRUNING = 128;

bool is_engine_book_move(const GameMoveRecord& r) {
    return (r.search_flags & ENGINE_BOOK_MOVE) == ENGINE_BOOK_MOVE;
}

void learn_from_game(int engine_side, int result) {
    const u32 options = static_cast<u32>(SearchSettings[0]);
    if (StrengthNodeRate != 0) return;
    if ((options & OPTION_BOOK_STYLE_MASK) >> OPTION_BOOK_STYLE_SHIFT != BOOK_STYLE_TOURNAMENT) return;
    if ((options & OPTION_SELECTIVITY_MASK) >> OPTION_SELECTIVITY_SHIFT < LEARN_MIN_SELECTIVITY) return;
    if (SearchSettings[2] < LEARN_MIN_FORWARD_PRUNING) return;

    i32 delta = 0;
    u32 outcome = 0;
    if (result == GAME_RESULT_WHITE_WON || result == GAME_RESULT_BLACK_WON) {
        const bool won = result == engine_side + GAME_RESULT_WHITE_WON;
        delta = won ? 2 : -4;
        outcome = won ? LEARN_OUTCOME_WON : LEARN_OUTCOME_LOST;
    }

    const i32 current = std::clamp(GamePly, 0, GAME_RECORD_PLIES - 1);
    i32 b = current;
    bool judged[2] = {false, false};
    for (;;) {
        // Step 3: back to the engine's last book move.
        while (b >= 2 && !is_engine_book_move(GameRecord[b])) game_record_set_learn_value(b--, 0);
        if (b < 2) return;

        // Step 4: the same side's next six moves, as far as the game went.
        const int side = GameRecord[b].side & 1;
        i32 threshold = side == WHITE ? JUDGE_THRESHOLD_WHITE : JUDGE_THRESHOLD_BLACK;
        for (int k = 1; k <= JUDGED_MOVES && b + 2 * k <= current; ++k, threshold += JUDGE_THRESHOLD_STEP) {
            const GameMoveRecord& r = GameRecord[b + 2 * k];
            if (!(r.search_flags & GAME_FLAG_SEARCHED)) continue;
            if (r.score > threshold) {
                if (delta < 0) ++delta;
                if (r.score > threshold + JUDGE_GOOD_MARGIN) ++delta;
            } else {
                delta -= 2;
            }
        }
        judged[side] = true;

        // Steps 5 and 6: judge the other side's book move before it only
        // when this one says nothing and the engine played both sides.
        if (delta != 0 || side == engine_side || (judged[0] && judged[1]) || b - 1 < 2 ||
            !is_engine_book_move(GameRecord[b - 1]))
            break;
        --b;
    }

    // Step 7: the book moves of that side, latest first.
    for (i32 r = b; r >= 2; r -= 2) {
        if (outcome == 0 && delta == 0) break;
        const GameMoveRecord& record = GameRecord[r];
        if (!is_engine_book_move(record)) continue;
        const u32 value = static_cast<u32>(delta + static_cast<i32>(LEARN_DELTA_ZERO)) | outcome << 8;
        game_record_set_learn_value(r, static_cast<u16>(value));
        delta = book_learn_update(book_key(record.key_a_before, record.side), record.key_b_before, value,
                                  record.move);
    }
}

}  // namespace

void book_forget_game() {
    game_records_clear_flags(GAME_FLAG_BOOK);
}

void book_learn_game(int engine_side, int result) {
    learn_from_game(engine_side, result);
    book_forget_game();
}

i32 book_learn_update(u32 key, u32 key_b, u32 value, Move move) {
    const i32 delta = static_cast<i32>(value & 255) - static_cast<i32>(LEARN_DELTA_ZERO);
    const u32 outcome = value >> 8;
    u32 first_index;
    BookRecord* first;
    if (!book_find(key, key_b, 0, &first_index, &first)) return 0;

    // The target among the position's records; s = the strongest sibling.
    const u32 check = book_check_byte(key_b);
    const i32 first_at = static_cast<i32>(first - BookWindow);
    i32 target = -1;
    i32 strongest = 0;
    for (i32 at = first_at; at < BookWindowEnd && BookWindow[at].key == key; ++at) {
        const BookRecord& r = BookWindow[at];
        if (book_record_check_byte(r) != check) continue;
        const u16 squares = r.move & BOOK_MOVE_SQUARES;
        if (target < 0 && squares != 0 && squares == (move & BOOK_MOVE_SQUARES)) target = at;
        else strongest = std::max<i32>(strongest, r.info & BOOK_INFO_WEIGHT);
    }
    if (target < 0) return 0;

    BookRecord& r = BookWindow[target];
    const i32 old_weight = r.info & BOOK_INFO_WEIGHT;
    const i32 new_weight = std::clamp(old_weight + delta, LEARN_WEIGHT_MIN, LEARN_WEIGHT_MAX);
    // The change handed on shrinks unless a sibling is stronger.
    i32 passed = delta;
    if (delta > 1 && strongest <= new_weight) passed = delta - 1;
    else if (delta < -1 && strongest >= LEARN_WEIGHT_MIN && strongest >= new_weight) passed = delta + 1;
    if (new_weight == old_weight && outcome == 0) return passed;

    r.info = static_cast<u16>((r.info & ~BOOK_INFO_WEIGHT) | new_weight);
    if (outcome == LEARN_OUTCOME_LOST) r.info |= BOOK_INFO_LOST;
    if (outcome == LEARN_OUTCOME_WON) r.info |= BOOK_INFO_WON;

    // In place; a read-only book refuses the write and keeps its records.
    const i64 index = static_cast<i64>(first_index) + (target - first_at);
    u8 bytes[BOOK_RECORD_BYTES];
    book_encode_record(r, bytes);
    if (BookFile != nullptr && fseeko(BookFile, BOOK_HEADER_BYTES + index * BOOK_RECORD_BYTES, SEEK_SET) == 0 &&
        fwrite(bytes, sizeof bytes, 1, BookFile) == 1) {
        // On disk now: a killed engine loses at most the game in progress.
        fflush(BookFile);
    } else if (BookFile != nullptr) {
        clearerr(BookFile);
    }
    return passed;
}
