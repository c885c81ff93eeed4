// Stand-ins for evaluation functions that are not built yet; each goes when
// its real implementation lands.
#include "eval/eval.h"

void eval_reset_development_counts() {}
