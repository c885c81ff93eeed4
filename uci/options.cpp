// Storage of the option word.
#include "uci/options.h"

u32 OptionFlags = OPTION_DEFAULTS;
u8 MultiPvCount = 1;
