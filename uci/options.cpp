// Storage of the option word.
#include "uci/options.h"

u32 OptionFlags = OPTION_DEFAULTS;
