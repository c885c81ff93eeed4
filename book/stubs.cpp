// Stand-ins for book and learning functions that are not built yet; each goes
// when its real implementation lands.
#include "book/book.h"

void learn_load_positions() {}
