// Stand-ins for search functions that are not built yet; each goes when its
// real implementation lands.
#include "search/search.h"
#include "search/time.h"

void search_reset_tables() {}
i32 HistoryReductionThreshold = 160;
