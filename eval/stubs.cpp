// Stand-ins for evaluation functions that are not built yet; each goes when
// its real implementation lands.
#include "eval/eval.h"

void eval_reset_development_counts() {}
u32 evalcache_alloc(u32 kb) { return kb * 64; }
void evalcache_clear() {}
void evalcache_free() {}
