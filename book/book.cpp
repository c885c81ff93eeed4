// Opening book file and book move choice.
#include "book/book.h"

i32 LastBookPly = -1;
