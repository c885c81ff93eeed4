// The option word: on/off and small-number options in one 32-bit word; its
// bits are in eval/settings.h. A search copies it into SearchSettings word 0.
#pragma once

#include "board/base.h"
#include "search/settings.h"


// Names of the combo values, by their number in the option word.
inline constexpr const char* BOOK_STYLE_NAMES[5] = {"", "Wild", "Wide", "Varied", "Tournament"};
inline constexpr const char* PLAYING_STYLE_NAMES[3] = {"Normal", "Aggressive", "Solid"};
