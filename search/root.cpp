// The root search: the root move table, iterative deepening with aspiration
// windows and MultiPV, and the end of a search ("bestmove", the game record).
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "board/board.h"
#include "board/game.h"
#include "eval/eval.h"
#include "platform/console.h"
#include "search/hash.h"
#include "search/history.h"
#include "search/info.h"
#include "search/ordering.h"
#include "search/search.h"
#include "search/settings.h"
#include "search/time.h"
#include "tablebase/tablebase.h"

u16 PvBuffers[ROOT_MOVES_MAX][ROOT_PV_SIZE];

namespace {
constexpr std::array<RootMove, ROOT_MOVES_MAX> make_root_table() {
    std::array<RootMove, ROOT_MOVES_MAX> t{};
    for (int i = 0; i < ROOT_MOVES_MAX; ++i) t[i] = {PvBuffers[i], 0, 0, 0, 0};
    return t;
}
}  // namespace

// Each entry starts on its own line of PvBuffers; entries move, lines go with them.
constinit std::array<RootMove, ROOT_MOVES_MAX> RootMoveTable = make_root_table();
u32 RootMoveCount = 0;
u32 RootMoveIndex = 0;
i32 RootStatus = ROOT_STATUS_RUNNING;
u32 RootResultFlags = 0;
i32 RootScore = 0;
i32 PreviousScore = 0;
i32 PreviousDepth = 0;
i32 AspirationLow = -MATE_BOUND;
i32 AspirationHigh = MATE_BOUND;
i32 BestDecidedScore = -MATE_SCORE;
u8 StableIterations = 0;
u8 RootFailLow = 0;
u8 EasyMove = 0;
i32 EasyMoveSecond = 0;
u64 IterationNodes = 0;
u64 BestMoveNodes = 0;
u8 SearchInfinite = 0;
u32 FirstSearchKey[2] = {0, 0};

namespace {

constexpr i32 FULL_WINDOW = 16384;
// Root evaluation depth.
constexpr int ROOT_EVAL_DEPTH = 128;
// Half-width of the aspiration window.
constexpr i32 ASPIRATION = 32;
// Below the MultiPV lines at iteration 1 moves get true scores this far down.
constexpr i32 FIRST_ITERATION_MARGIN = 192;
// A mated root side: flags 0x580; stalemate 0xc80.
constexpr u16 ROOT_KIND_MATE = 0x500;
constexpr u16 ROOT_KIND_REPETITION = 0xa00;
constexpr u16 ROOT_KIND_FIFTY = 0xb00;
constexpr u16 ROOT_KIND_STALEMATE = 0xc00;
// Child flags of the first move searched (a PV node) and of null windows.
constexpr u32 CHILD_PV = 0x100;
constexpr u32 CHILD_NULL_WINDOW = 0x200;
// A learned root entry needs a score swing of more than this.
constexpr i32 LEARN_SWING = 48;
constexpr i32 LEARN_MAX_PLIES = 49;
constexpr i32 LEARN_PRIORITY = 64;
constexpr i32 LEARN_PRIORITY_SETUP = 144;
constexpr i64 ONE_MOVE_MS = 250;
constexpr i64 SWINDLE_MIN_MS = 30;

// Lowest and highest root score from iteration 3 on.
i32 RootScoreLow = 0;
i32 RootScoreHigh = 0;

bool table_held() { return TransTable.tables[0] != nullptr; }

bool in_check(const Position& pos) { return (pos.undo_top()->flags & UNDO_FLAG_CHECK) != 0; }


i16 to_i16(i32 score) { return static_cast<i16>(std::clamp(score, -MATE_SCORE, MATE_SCORE)); }

bool pv_level_allows(u32 option_word) {
    i32 level = static_cast<i32>(option_word & OPTION_PV_LEVEL_MASK);
    return level != 0 && static_cast<i32>(SearchState) - 3 <= level;
}


void age_history(bool retain) {
    if (!retain) {
        history_reset();
        return;
    }
    for (int i = 0; i < HISTORY_SIZE; ++i) {
        relaxed_store(History[i], static_cast<u16>(relaxed_load(History[i]) >> 2));
        relaxed_store(HistoryGood[i], static_cast<u16>((relaxed_load(HistoryGood[i]) + 3) >> 2));
        relaxed_store(HistoryTried[i], static_cast<u16>((relaxed_load(HistoryTried[i]) + 3) >> 2));
    }
}

bool matches_search_moves(Move m) {
    for (u32 k = 0; k < SearchMoveCount; ++k)
        if (move_squares(SearchMoveList[k]) == move_squares(m)) return true;
    return false;
}

// Repeatedly swaps the highest-scoring remaining entry to the front (the
// first of equals), clearing the exact flag.
void sort_by_score(u32 count) {
    for (u32 i = 0; i < count; ++i) {
        u32 best = i;
        for (u32 k = i + 1; k < count; ++k)
            if (RootMoveTable[k].score > RootMoveTable[best].score) best = k;
        std::swap(RootMoveTable[i], RootMoveTable[best]);
        RootMoveTable[i].flags &= static_cast<u16>(~ROOT_FLAG_EXACT);
    }
}

// Below the MultiPV lines, the entries that are not exact in this iteration
// take their places by the nodes they cost, most first.
void order_by_nodes(u32 from, u32 count) {
    for (u32 i = from; i < count; ++i) {
        if (RootMoveTable[i].flags & ROOT_FLAG_EXACT) continue;
        u32 best = i;
        for (u32 k = i + 1; k < count; ++k) {
            if (RootMoveTable[k].flags & ROOT_FLAG_EXACT) continue;
            if (RootMoveTable[k].nodes > RootMoveTable[best].nodes) best = k;
        }
        std::swap(RootMoveTable[i], RootMoveTable[best]);
    }
}

// --- set-up ---------------------------------------------------------------------

// Scores one legal root move statically into entry k. False (and the entry
// untouched) when the move leaves the mover's king attacked.
bool score_root_move(SearchTree& tree, int side, u32 k, Move m) {
    Position& pos = tree.position;
    int opp = side ^ 1;
    search_count_node(pos);
    board_make_move(pos, m);
    if (board_king_left_attacked(pos, side)) {
        board_unmake_move(pos);
        return false;
    }
    RootMove& e = RootMoveTable[k];
    e.pv[1] = m;
    e.pv[2] = 0;
    e.flags = 0;
    e.nodes = 0;
    e.depth = 0;
    i32 score = 0;
    bool scored = false;
    if (in_check(pos)) {
        e.pv[1] = static_cast<u16>(m | MOVE_CHECK_BIT);
        u32 info = 0;
        if (search_generate_evasions(tree, opp, 2, 0, &info) == 0) {
            e.flags = ROOT_FLAG_DECIDED | ROOT_KIND_MATE;
            score = MATE_SCORE - 1;
            scored = true;
        }
    } else if (movegen_no_legal_move(pos, opp)) {
        e.flags = ROOT_FLAG_DECIDED | ROOT_KIND_STALEMATE;
        score = DrawScore[side];
        scored = true;
    }
    if (!scored) {
        int repeats = game_count_repetitions(pos);
        if (repeats >= 2) {
            e.flags = ROOT_FLAG_DECIDED | ROOT_KIND_REPETITION;
            score = DrawScore[side];
        } else if (pos.ply - pos.last_irreversible_ply > FIFTY_MOVE_PLIES) {
            e.flags = ROOT_FLAG_DECIDED | ROOT_KIND_FIFTY;
            score = DrawScore[side];
        } else if (repeats == 1) {
            score = DrawScore[side];
        } else {
            score = -eval_evaluate(&pos, opp, 2, ROOT_EVAL_DEPTH, -FULL_WINDOW, FULL_WINDOW);
            u16 kind = pos.undo_top()->flags & RESULT_KIND_MASK;
            if (kind) e.flags = static_cast<u16>(ROOT_FLAG_DECIDED | kind);
        }
    }
    e.score = to_i16(score);
    if ((e.flags & ROOT_FLAG_DECIDED) && e.score > BestDecidedScore) BestDecidedScore = e.score;
    board_unmake_move(pos);
    return true;
}

bool is_legal(Position& pos, int side, Move m) {
    search_count_node(pos);
    board_make_move(pos, m);
    bool legal = !board_king_left_attacked(pos, side);
    board_unmake_move(pos);
    return legal;
}

// Builds and statically scores the table from the root move list (moves left
// out by "searchmoves" are 0 there); returns the number of legal moves.
u32 score_root_moves(SearchTree& tree, int side, u32 listed) {
    Position& pos = tree.position;
    eval_set_swindle(false);
    BestDecidedScore = -MATE_SCORE;
    RootScore = eval_evaluate(&pos, side, 1, ROOT_EVAL_DEPTH, -FULL_WINDOW, FULL_WINDOW);
    u16 root_kind = pos.undo_top()->flags & RESULT_KIND_MASK;
    if (pos.material[side] >= pos.material[side ^ 1] + 128 && (search_flags() & OPTION_SWINDLE) &&
        (root_kind & 0x800) && Limits.maximum > SWINDLE_MIN_MS)
        eval_set_swindle(true);
    u32 legal = 0;
    const MoveEntry* list = tree.movelist(1);
    for (u32 k = 0; k < listed && legal < ROOT_MOVES_MAX; ++k)
        if (list[k].move != 0 && score_root_move(tree, side, legal, list[k].move)) ++legal;
    return legal;
}

// --- one iteration ----------------------------------------------------------------

// Plants the entry's stored line in the table, so that the search meets its
// moves first again. The root move is made.
void plant_line(SearchTree& tree, const RootMove& e) {
    Position& pos = tree.position;
    int made = 0;
    for (int k = 2; e.pv[k] != 0 && k < IterationDepth; ++k) {
        int to_move = static_cast<int>(pos.side_to_move);
        i32 score, depth;
        Move move;
        if (!hash_probe(pos, to_move, &score, &depth, k, &move))
            hash_store(pos, to_move, TtGeneration, pos.abort_score[to_move], 0, IterationDepth - k - 1,
                       k, e.pv[k]);
        search_count_node(pos);
        board_make_move(pos, e.pv[k]);
        ++made;
    }
    while (made-- > 0) board_unmake_move(pos);
}

// Copies the child's line behind the root move (which is made) and extends it
// from the table. The line ends at a draw by repetition or fifty moves, and
// before a move from the table that would leave its own king attacked.
void store_line(SearchTree& tree, RootMove& e) {
    Position& pos = tree.position;
    const u16* child = tree.pv(2);
    int k = 2;
    for (; k <= ROOT_PV_LAST && child[k - 2] != 0; ++k) e.pv[k] = child[k - 2];
    e.pv[k] = 0;
    if (!table_held()) return;
    int made = 0;
    for (k = 2; k <= ROOT_PV_LAST; ++k) {
        if (pos.ply - pos.last_irreversible_ply > FIFTY_MOVE_PLIES || game_is_repetition(pos, SearchRootPly)) {
            e.pv[k] = 0;
            break;
        }
        int to_move = static_cast<int>(pos.side_to_move);
        if (e.pv[k] == 0) {
            i32 score, depth;
            Move move = 0;
            u32 bound = hash_probe(pos, to_move, &score, &depth, k, &move);
            if (!(bound & TT_BOUND_LOWER) || move == 0 || !movegen_is_pseudo_legal(pos, to_move, &move))
                break;
            e.pv[k] = move;
            e.pv[k + 1] = 0;
        }
        search_count_node(pos);
        board_make_move(pos, e.pv[k]);
        if (board_king_left_attacked(pos, to_move)) {
            board_unmake_move(pos);
            e.pv[k] = 0;
            break;
        }
        ++made;
    }
    e.pv[ROOT_PV_LAST + 1] = 0;
    while (made-- > 0) board_unmake_move(pos);
}

bool stopped() { return search_stop_code() != 0; }

// The search below a root move (made) with the window (lo, hi).
i32 search_child(SearchTree& tree, i32 lo, i32 hi, u32 flags) {
    if (IterationDepth > 1) return -search_alphabeta(tree, 2, IterationDepth - 1, 0, -hi, -lo, flags);
    return -search_quiesce(tree, 2, 0, -hi, -lo, flags);
}

void set_abort_scores(Position& pos, int side, i32 score) {
    pos.abort_score[side] = score;
    pos.abort_score[side ^ 1] = -score;
}

// Searches the root move of entry cur, re-searching on fail highs, a fail low
// of the first move and null-window successes. Returns the entry's index
// afterwards (root updates move it); the move is made on entry and exit.
u32 search_root_move(SearchTree& tree, int side, u32 cur, i32& alpha, i32& beta, bool is_first,
                     bool narrow, u32 child_flags, u64 noted) {
    Position& pos = tree.position;
    RootMove* e = &RootMoveTable[cur];
    i32 score = e->score;
    int retries = 0;
    for (;;) {
        i32 prev = score;
        bool fail_low = false, keep_nodes = false;
        i32 lo, hi;
        if (score >= beta) {
            RootStatus = ROOT_STATUS_FAIL_HIGH;
            beta = score >= MATE_BOUND ? MATE_SCORE : MATE_BOUND;
            lo = score;
            hi = beta;
            keep_nodes = true;
        } else if (is_first && score <= alpha && score > -MATE_BOUND) {
            RootFailLow = 1;
            RootStatus = ROOT_STATUS_FAIL_LOW;
            alpha = -MATE_BOUND;
            lo = -MATE_BOUND;
            hi = score;
            fail_low = true;
        } else if (narrow && score > alpha) {
            lo = score;
            hi = beta;
        } else {
            break;
        }
        if (retries > 2) break;
        ++retries;
        narrow = false;
        e->pv[2] = 0;
        cur = static_cast<u32>(search_root_update(static_cast<i32>(cur)));
        RootMoveIndex = cur;
        e = &RootMoveTable[cur];
        if (stopped()) break;
        set_abort_scores(pos, side, e->score);
        if (!keep_nodes) noted = search_node_count();
        if (pos.balance_shifted < 0) pos.balance_shifted = 0;
        score = search_child(tree, lo, hi, IterationDepth == 1 ? child_flags : CHILD_PV);
        if (stopped()) break;
        // A result that contradicts the bound it was searched for is held at it.
        if (fail_low ? score >= prev : score <= prev) {
            score = prev;
            if (fail_low) RootFailLow = 2;
        }
        e->score = to_i16(score);
        e->nodes = static_cast<u32>(std::min<u64>(search_node_count() - noted, UINT32_MAX));
    }
    return cur;
}

struct PassResult {
    i32 best;
    bool repeat;  // every move loses to a mate: run the pass again
};

// One pass over the root moves at IterationDepth.
PassResult root_pass(SearchTree& tree, int side, i32& alpha, i32& beta, bool repeated) {
    Position& pos = tree.position;
    u32 lines = std::max<u32>(std::min<u32>(MultiPvCount, RootMoveCount), 1);
    i32 kth = -MATE_SCORE, best = -MATE_SCORE;
    bool kth_known = false;
    bool first_child = !repeated;
    u32 option_word = search_flags();
    for (u32 next = 0; next < RootMoveCount && !stopped(); ++next) {
        u32 cur = next;
        RootMoveIndex = cur;
        if (pv_level_allows(option_word) && IterationDepth > 1) InfoFlags |= INFO_CURRMOVE;
        RootMove* e = &RootMoveTable[cur];
        if (!(e->flags & ROOT_FLAG_DECIDED) && e->depth != IterationDepth) {
            bool is_first = cur == 0 && !repeated;
            u64 noted = search_node_count();
            search_count_node(pos);
            board_make_move(pos, e->pv[1]);
            set_abort_scores(pos, side, e->score);
            if (table_held() && e->pv[2] != 0 && IterationDepth > 2) plant_line(tree, *e);
            if ((e->flags & ROOT_FLAG_EXACT) && pos.balance_shifted < 0) pos.balance_shifted = 0;
            i32 lo = alpha, hi = beta;
            if (kth_known) {
                lo = std::max(alpha, kth);
                hi = lo + 1;
                if (IterationDepth == 1 && kth >= alpha) {
                    lo = alpha - FIRST_ITERATION_MARGIN;
                    hi = kth + 1;
                }
            }
            u32 child_flags = first_child ? CHILD_PV : 0;
            first_child = false;
            i32 score = search_child(tree, lo, hi, IterationDepth > 1 ? child_flags ^ CHILD_NULL_WINDOW
                                                                      : child_flags);
            if (stopped()) {
                board_unmake_move(pos);
                break;
            }
            e->score = to_i16(score);
            e->nodes = static_cast<u32>(std::min<u64>(search_node_count() - noted, UINT32_MAX));
            bool swapped = false;
            if (is_first && score <= alpha) {
                RootStatus = ROOT_STATUS_FAIL_LOW;
                RootFailLow = 1;
                // Failing below a decided move: that move is the best there
                // is, no re-search needed.
                if (MultiPvCount <= 1 && score <= BestDecidedScore) {
                    for (u32 d = cur + 1; d < RootMoveCount; ++d) {
                        RootMove& other = RootMoveTable[d];
                        if ((other.flags & ROOT_FLAG_DECIDED) && other.score == BestDecidedScore) {
                            alpha = BestDecidedScore - 1;
                            e->depth = static_cast<i16>(IterationDepth);
                            e->pv[2] = 0;
                            std::swap(*e, other);
                            swapped = true;
                            break;
                        }
                    }
                }
            }
            if (!swapped) {
                cur = search_root_move(tree, side, cur, alpha, beta, is_first, kth_known, child_flags, noted);
                e = &RootMoveTable[cur];
                if (!stopped()) store_line(tree, *e);
            }
            board_unmake_move(pos);
            if (stopped()) break;
        }
        // Scoring the entry, searched or not.
        e = &RootMoveTable[cur];
        i32 score = e->score;
        if (score > alpha && score < beta) {
            e->flags |= ROOT_FLAG_EXACT;
            if (std::abs(score) > MATE_BOUND) BestDecidedScore = std::max(BestDecidedScore, score);
        } else {
            e->flags &= static_cast<u16>(~ROOT_FLAG_EXACT);
        }
        e->depth = static_cast<i16>(IterationDepth);
        if (score > kth) {
            if (score > best) {
                if (score > alpha && score < beta) RootStatus = ROOT_STATUS_NEW_BEST;
                best = score;
            }
            search_root_update(static_cast<i32>(cur));
            // The score the other lines must beat, once all MultiPV lines have one.
            const RootMove& last_line = RootMoveTable[lines - 1];
            if (last_line.depth == IterationDepth) {
                kth = last_line.score;
                kth_known = true;
                if (kth > alpha) alpha = kth;
            }
        }
    }
    bool repeat = !stopped() && !repeated && RootStatus == ROOT_STATUS_FAIL_LOW && best <= -MATE_BOUND;
    return {best, repeat};
}

// Steps 1 to 7 of an iteration.
void run_iteration(SearchTree& tree, int side) {
    Position& pos = tree.position;
    u64 start_nodes = search_node_count();
    RootStatus = ROOT_STATUS_RUNNING;
    IterationNodes = start_nodes;
    RootFailLow = 0;
    if (ConsoleMode != 0 && (InfoFlags & INFO_PV_PRINTED)) uci_print_depth(IterationDepth, SelDepth);
    i32 alpha = MultiPvCount >= 2 ? -MATE_SCORE : AspirationLow;
    i32 beta = AspirationHigh;
    PassResult pass = root_pass(tree, side, alpha, beta, false);
    if (pass.repeat) {
        // Every move loses to a mate: once more over all entries with an open
        // window, for the longest defence.
        for (u32 i = 0; i < RootMoveCount; ++i) RootMoveTable[i].depth = static_cast<i16>(IterationDepth - 1);
        RootResultFlags |= ROOT_RESULT_MATE_SEEN;
        alpha = -MATE_SCORE;
        beta = pass.best + 1;
        pass = root_pass(tree, side, alpha, beta, true);
    }
    // The best move's history grows, even after a stop.
    Move first = RootMoveTable[0].pv[1];
    if (RootMoveCount > 0 && move_is_quiet_or_castle(first)) {
        int type = pos.piece_type[move_from(first)];
        if (type != NO_PIECE)
            history_add(history_index(side, type, move_to(first)),
                        static_cast<u32>(IterationDepth * IterationDepth));
    }
    bool all_decided = RootMoveCount > 0 && (RootMoveTable[0].flags & ROOT_FLAG_DECIDED);
    for (u32 i = 1; i < RootMoveCount && all_decided; ++i)
        if (!(RootMoveTable[i].flags & ROOT_FLAG_DECIDED)) all_decided = false;
    bool stop_pending = stopped();
    if (all_decided) search_set_stop(STOP_ALL_DECIDED);
    RootScore = stop_pending ? RootMoveTable[0].score : pass.best;
    if (!stop_pending) {
        u32 lines = std::max<u32>(std::min<u32>(MultiPvCount, RootMoveCount), 1);
        if (IterationDepth == 1) sort_by_score(RootMoveCount);
        else order_by_nodes(lines, RootMoveCount);
        StableIterations = static_cast<u8>(StableIterations + 1);
        if (RootScore > MATE_BOUND) {
            RootResultFlags |= ROOT_RESULT_MATE_SEEN;
            AspirationLow = RootScore - 1;
            AspirationHigh = MATE_SCORE;
            if (MATE_SCORE - RootScore <= IterationDepth) search_set_stop(STOP_MATE_FOUND);
        } else if (RootScore < -MATE_BOUND) {
            RootResultFlags |= ROOT_RESULT_MATED | ROOT_RESULT_MATE_SEEN;
            AspirationLow = -MATE_SCORE;
            AspirationHigh = RootScore + 1;
        } else {
            AspirationLow = RootScore - ASPIRATION;
            AspirationHigh = RootScore + ASPIRATION;
        }
        if (SearchState == SEARCH_STATE_TIMED && GoLimits[GO_MODE] != TIME_MODE_NO_CLOCK &&
            search_one_move_left() && IterationDepth > 2 && time_elapsed_ms() > ONE_MOVE_MS)
            search_set_stop(STOP_ONE_MOVE);
    }
    RootScore = RootMoveTable[0].score;
    BestMoveNodes = RootMoveTable[0].nodes;
    if (IterationDepth <= 2) {
        RootScoreLow = RootScoreHigh = RootScore;
    } else {
        RootScoreLow = std::min(RootScoreLow, RootScore);
        RootScoreHigh = std::max(RootScoreHigh, RootScore);
    }
    if (IterationDepth == 1) {
        EasyMoveSecond = RootMoveCount > 1 ? RootMoveTable[1].score : -MATE_SCORE;
        EasyMove = RootScore - EasyMoveSecond > EASY_MOVE_MARGIN ? 1 : 0;
    }
    IterationNodes = search_node_count() - start_nodes;
}

// --- the end of a search --------------------------------------------------------

// Stores the root position as learned when the score swung during the search.
void store_learned_root(Position& pos, int side) {
    if (IterationDepth <= 2 || !table_held() || RootMoveCount == 0) return;
    if (static_cast<i64>(pos.ply) - LastBookPly > LEARN_MAX_PLIES) return;
    if (!(search_flags() & (OPTION_POSITION_LEARNING | OPTION_RETAIN_HASH))) return;
    i32 s = RootScore;
    i32 swing = std::max(std::abs(s - RootScoreHigh), std::abs(s - RootScoreLow));
    if (swing <= LEARN_SWING || swing <= std::abs(s) / 4) return;
    u32 bound = RootStatus <= ROOT_STATUS_FAIL_LOW ? TT_BOUND_UPPER
                : RootStatus >= ROOT_STATUS_FAIL_HIGH ? TT_BOUND_LOWER
                                                      : TT_BOUND_EXACT;
    i32 priority = pos.ply - IterationDepth + (GameFromSetup ? LEARN_PRIORITY_SETUP : LEARN_PRIORITY);
    hash_store(pos, side, bound | TT_FLAG_LEARNED, s, priority, IterationDepth, 1, RootMoveTable[0].pv[1]);
    hash_set_learn_dirty(1);
}

u32 finish_search(SearchTree& tree, int side) {
    Position& pos = tree.position;
    bool has_move = RootMoveCount > 0;
    RootScore = RootMoveTable[0].score;
    if (has_move && ConsoleMode != 0 && !(InfoFlags & INFO_PV_PRINTED) && pv_level_allows(search_flags()))
        uci_print_pv(RootMoveTable[0].pv, 0, ROOT_STATUS_RUNNING, RootScore, IterationDepth, SelDepth);
    store_learned_root(pos, side);
    if ((RootResultFlags & ROOT_RESULT_NO_MOVE) && SearchState <= 5)
        game_record_add_flags(GamePly, static_cast<u16>(RootResultFlags & 0xffff));
    bool played = false;
    if (SearchState != SEARCH_STATE_MEASURE) {
        if (SearchState == SEARCH_STATE_PONDER && ConsoleMode != 0) {
            // A ponder search that has finished waits for "ponderhit" or
            // "stop"; a finished search counts as told to stop, so that
            // "isready" ends the wait too.
            if (!stopped()) search_set_stop(STOP_DEPTH_LIMIT);
            while (SearchState == SEARCH_STATE_PONDER && search_stop_code() != STOP_COMMAND)
                search_process_input();
        } else if (SearchState == SEARCH_STATE_TIMED && SearchInfinite && ConsoleMode != 0 &&
                   search_stop_code() != STOP_COMMAND) {
            // "go infinite" answers only when told to stop, also after a mate
            // or the last iteration. Meanwhile "isready" is answered at once
            // and any command that needs an idle engine ends the wait.
            search_set_stop(0);
            while (search_stop_code() != STOP_COMMAND) search_process_input();
        }
        RootMove& e = RootMoveTable[0];
        Move best = has_move ? e.pv[1] : 0;
        uci_print_bestmove(best, has_move ? e.pv[2] : 0);
        if (has_move && game_play_move(side, best)) {
            // The move played into the game counts as a node of this search.
            search_count_node(pos);
            played = true;
            bool limited = StrengthNodeRate != 0 && !(e.flags & ROOT_FLAG_BOOK) &&
                           StrengthNodeRate < CalibratedNps / 16;
            if (!limited) e.flags |= ROOT_FLAG_PLAYED;
            // The engine's own move: the ply that game_play_move just played.
            time_record_move(side, GamePly, RootScore, search_node_count(),
                             IterationDepth, e.flags);
        }
    }
    // Only a move played here is taken back, and only then does the side to
    // move flip back.
    if (played && (SearchState == SEARCH_STATE_TIMED || SearchState == SEARCH_STATE_PONDER)) {
        game_take_back_move();
        game_set_side_to_move(SideToMove ^ 1);
    }
    if (SearchState == SEARCH_STATE_TIMED) {
        SearchState = SEARCH_STATE_TIMED_ENDED;
        PreviousScore = RootScore;
        PreviousDepth = IterationDepth;
        search_set_iteration_depth(0);
        return search_stop_code();
    }
    SearchState = search_stop_code() < STOP_INTERRUPTED ? SEARCH_STATE_ENDED : SEARCH_STATE_STOPPED;
    search_set_iteration_depth(0);
    return STOP_COMMAND;
}

}  // namespace

void search_clear_root_tables() {
    std::memset(PvBuffers, 0, sizeof PvBuffers);
    for (int i = 0; i < ROOT_MOVES_MAX; ++i) RootMoveTable[i].pv = PvBuffers[i];
}

u32 search_root(int side, int mode, u32 option_word, i64 moves_to_go, i64 time_left, i64 increment) {
    SearchTree& tree = root_tree();
    Position& pos = tree.position;
    // Step 1: the first search of a game.
    if (LastBookPly == -1) {
        game_set_last_book_ply(pos.ply - 2);
        FirstSearchKey[0] = pos.key_a;
        FirstSearchKey[1] = pos.key_b;
    }
    // Step 2: state.
    search_settings_set_flags(option_word);
    InfoFlags = 0;
    SearchState = static_cast<u32>(mode);
    search_clear_stop();
    search_set_root(side, pos.ply);
    game_init_root_undo();
    time_restart_clocks();
    // Step 3: what the evaluation reads.
    eval_begin_search(pos, side, SearchSettings[4], TbMaxMen,
                      (option_word & OPTION_PLAYING_STYLE_MASK) >> OPTION_PLAYING_STYLE_SHIFT);
    tb_reset_hits();
    // Step 4: table generation, history and killers.
    hash_advance_generation();
    if (GoLimits[GO_MODE] != 0) {
        age_history((option_word & OPTION_RETAIN_HASH) != 0);
        std::fill(std::begin(pos.killer1), std::end(pos.killer1), 0);
        std::fill(std::begin(pos.killer2), std::end(pos.killer2), 0);
    }
    // Step 5: the root moves.
    bool check = in_check(pos);
    u32 info = 0;
    u32 listed = static_cast<u32>(check ? search_generate_evasions(tree, side, 1, 0, &info)
                                        : search_generate_all(tree, side, 1, 0));
    pos.check_history[side] = check ? 1 : 0;
    MoveEntry* list = tree.movelist(1);
    // Legal moves that "searchmoves" leaves out.
    u32 filtered = 0;
    if (SearchMoveCount > 0) {
        for (u32 k = 0; k < listed; ++k) {
            if (matches_search_moves(list[k].move)) continue;
            if (is_legal(pos, side, list[k].move)) ++filtered;
            list[k].move = 0;
        }
    }
    // Step 6: the book, only for "go" without "ponder".
    Move book = 0;
    if (SearchState <= SEARCH_STATE_TIMED) book = search_book_move(side, option_word, list, list + listed);
    if (book != 0) {
        RootMove& e = RootMoveTable[0];
        e.pv[1] = book;
        e.pv[2] = 0;
        e.flags = ROOT_FLAG_BOOK | ROOT_FLAG_DECIDED;
        e.score = 2;
        e.depth = 1;
        e.nodes = 0;
        RootMoveCount = 1;
        search_set_iteration_depth(1);
    }
    // Step 7: counters.
    IterationNodes = BestMoveNodes = 0;
    search_set_node_count(0);
    TransTable.written_count.store(31, std::memory_order_relaxed);
    SelDepth = RootScore = 0;
    StableIterations = 0;
    EasyMoveSecond = 0;
    EasyMove = 0;
    RootScoreLow = RootScoreHigh = 0;
    eval_reset_lazy_margins();
    RootResultFlags = 0;
    if (book != 0) {
        search_set_stop(STOP_BOOK_MOVE);
    } else {
        // Step 8: static scores of the root moves.
        eval_prepare_root();
        AspirationLow = -MATE_BOUND;
        AspirationHigh = MATE_BOUND;
        u32 legal = score_root_moves(tree, side, listed);
        if (legal == 0) {
            // With "searchmoves" naming no legal move the position itself is
            // neither mate nor stalemate: no result goes to the game record.
            if (filtered == 0)
                RootResultFlags |= ROOT_RESULT_NO_MOVE | (check ? ROOT_KIND_MATE : ROOT_KIND_STALEMATE);
            RootMoveTable[0].score = to_i16(check ? -MATE_SCORE : DrawScore[side]);
            RootMoveTable[0].pv[1] = 0;
            RootMoveTable[0].pv[2] = 0;
            PreviousScore = RootMoveTable[0].score;
            RootMoveCount = 0;
            search_set_stop(STOP_NO_LEGAL_MOVE);
        } else {
            sort_by_score(legal);
            if (SearchTablebaseMen != 0 && RootScore >= 7701 && RootScore > RootMoveTable[0].score) {
                // A tablebase win at the root that no move keeps: score again
                // without tablebases.
                eval_drop_tablebases();
                hash_clear(0);
                legal = score_root_moves(tree, side, listed);
                sort_by_score(legal);
            }
            RootMoveCount = legal;
        }
    }
    // Step 9: the time.
    time_allocate(moves_to_go, time_left, increment);
    if (GoLimits[GO_MODE] != 0 && MultiPvCount > 1) InfoFlags |= INFO_PV_PRINTED;
    // Helpers wait for work without sleeping while the iterations run, also
    // when a stop is already pending.
    if (Parallel.wake_helpers != nullptr) Parallel.wake_helpers();
    while (!stopped() && time_iteration_done() != ITERATE_STOP) run_iteration(tree, side);
    if (Parallel.park_helpers != nullptr) Parallel.park_helpers();
    return finish_search(tree, side);
}
