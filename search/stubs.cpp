// Stand-ins for search functions that are not built yet; each goes when its
// real implementation lands.
#include "search/search.h"
#include "search/time.h"

#ifdef TOLVAN_MP
// Until the parallel search exists no node is split.
int search_split(SearchTree&, NodeLoop&) { return 0; }
#endif
