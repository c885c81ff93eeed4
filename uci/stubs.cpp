// Stand-ins for front-end functions that are not built yet; each goes when its
// real implementation lands.
#include "eval/eval.h"
#include "search/hash.h"
#include "uci/uci.h"

u32 HashKbHeld = 0;

int engine_free_tables(int) {
    if (HashSizeKb != 0) {
        hash_free_tables();
        evalcache_free();
    }
    return 1;
}
