// Stand-ins for evaluation functions that are not built yet; each goes when
// its real implementation lands.
#include "board/board.h"
#include "eval/eval.h"
