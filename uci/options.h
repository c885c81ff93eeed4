// The option word: on/off and small-number options in one 32-bit word.
// A search copies it into SearchSettings word 0 when it starts.
#pragma once

#include "board/base.h"

extern u32 OptionFlags;
// Lines the MultiPV option asks for, 1..127.
extern u8 MultiPvCount;

inline constexpr u32 OPTION_DEFAULTS = 0xba24fc83u;
// Bits a reset to defaults keeps: (value & OPTION_KEEP_MASK) | OPTION_DEFAULTS.
inline constexpr u32 OPTION_KEEP_MASK = 0x17ff000fu;

inline constexpr u32 OPTION_PV_LEVEL_MASK = 3u;        // bits 0-1
inline constexpr u32 OPTION_VERBOSE_UCI = 1u << 2;
inline constexpr u32 OPTION_GUI_TIME_LAG = 1u << 3;
inline constexpr u32 OPTION_STEADY_SEARCH = 1u << 4;
inline constexpr int OPTION_BOOK_STYLE_SHIFT = 5;      // bits 5-7
inline constexpr u32 OPTION_BOOK_STYLE_MASK = 7u << 5;
inline constexpr int OPTION_PLAYING_STYLE_SHIFT = 8;   // bits 8-9
inline constexpr u32 OPTION_PLAYING_STYLE_MASK = 3u << 8;
inline constexpr u32 OPTION_RETAIN_HASH = 1u << 10;
inline constexpr int OPTION_SELECTIVITY_SHIFT = 12;    // bits 12-14
inline constexpr u32 OPTION_SELECTIVITY_MASK = 7u << 12;
inline constexpr u32 OPTION_SMART_SEARCH = 1u << 15;
inline constexpr u32 OPTION_OWN_BOOK = 1u << 16;
inline constexpr u32 OPTION_FUTILITY = 1u << 18;
inline constexpr u32 OPTION_LIMIT_STRENGTH = 1u << 20;
inline constexpr u32 OPTION_PONDER = 1u << 21;
inline constexpr u32 OPTION_SWINDLE = 1u << 25;
inline constexpr u32 OPTION_CHESS960_CASTLING = 1u << 26;
inline constexpr u32 OPTION_USE_TABLEBASES = 1u << 27;
inline constexpr u32 OPTION_BOOK_LEARNING = 1u << 28;
inline constexpr u32 OPTION_POSITION_LEARNING = 1u << 29;
inline constexpr u32 OPTION_COMBINATIONS = 1u << 30;
inline constexpr u32 OPTION_HYPER_MODERN = 1u << 31;

// Names of the combo values, by their number in the option word.
inline constexpr const char* BOOK_STYLE_NAMES[5] = {"", "Wild", "Wide", "Varied", "Tournament"};
inline constexpr const char* PLAYING_STYLE_NAMES[3] = {"Normal", "Aggressive", "Solid"};
