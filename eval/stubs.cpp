// Stand-ins for evaluation functions that are not built yet; each goes when
// its real implementation lands. They change nothing: no positional score, no
// endgame knowledge beyond the estimate.
#include "board/board.h"
#include "eval/eval.h"

int eval_positional(Position*, int, int, int) { return 0; }
int eval_kqkp(Position*, int, int, int*) { return 0; }
int eval_krpkr(Position*, int, int*) { return 0; }
int eval_kp_race(Position*, int, int, int*, const AttackEntry*) { return 0; }
int eval_lone_king(Position*, int, int, int, int estimate, int*) { return estimate; }
void eval_wrong_bishop(Position*, int, int, int*, int*) {}
int eval_pawn_ending(Position*, int, int estimate) { return estimate; }
