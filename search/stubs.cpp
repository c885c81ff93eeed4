// Stand-ins for search functions that are not built yet; each goes when its
// real implementation lands.
#include "search/search.h"
#include "search/time.h"

i32 HistoryReductionThreshold = 160;

#ifdef TOLVAN_MP
// Until the parallel search exists no node is split.
int search_split(SearchTree&, NodeLoop&) { return 0; }
#endif

// No search yet: nothing is searched and no "bestmove" is printed.
u32 search_root(int, int, u32, i64, i64, i64) { return STOP_COMMAND; }
i32 SearchRootPly = 1;
u8 SearchRootSide = 0;
