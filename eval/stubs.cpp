// Stand-ins for evaluation functions that are not built yet; each goes when
// its real implementation lands. They change nothing: no positional score, no
// endgame knowledge beyond the estimate.
#include "board/board.h"
#include "eval/eval.h"

int eval_positional(Position*, int, int, int) { return 0; }
