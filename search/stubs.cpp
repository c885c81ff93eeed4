// Stand-ins for search functions that are not built yet; each goes when its
// real implementation lands.
#include "search/search.h"
#include "search/time.h"

i32 HistoryReductionThreshold = 160;
