// Storage of the history tables.
#include "search/history.h"

u16 History[HISTORY_SIZE];
u16 HistoryGood[HISTORY_SIZE];
u16 HistoryTried[HISTORY_SIZE];
u8 HistoryRatio[HISTORY_SIZE];
