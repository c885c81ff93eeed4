// The search's information lines: PV, depth, current move and node lines, and
// the final line pair with "bestmove". Each text leaves in one uci_print call.
#pragma once

#include "board/base.h"

// Every move is written with one trailing blank.
// number: index of the root move being searched plus 1.
void uci_print_currmove(int number, Move move);
void uci_print_depth(int depth, int seldepth);
void uci_print_nodes(i64 nps);
// pv: moves from element 1 up to the first 0; multipv 0 for a single line;
// bound: the root status (2 upper bound, 6 lower bound, else none).
void uci_print_pv(const u16* pv, int multipv, int bound, int score, int depth, int seldepth);
// best 0 (no legal move) is written as the null move "0000"; ponder 0 means none.
void uci_print_bestmove(Move best, Move ponder);
// The "cp"/"mate" text of a score, with the bound suffix; returns out.
char* uci_score_text(char* out, int size, int score, int bound);
