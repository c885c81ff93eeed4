// Stand-ins for book globals that are not built yet; each goes when its real
// implementation lands.
#include "book/book.h"

u32 FirstSearchKey[2] = {0, 0};
