// The settings a search runs with and where it stands, kept at the level of
// the evaluation because it is the lowest layer that reads them. The search
// and the front end write them only through the functions here.
#pragma once

#include <atomic>

#include "board/base.h"

// --- the option word ------------------------------------------------------------
// On/off and small-number options in one 32-bit word (the front end's
// OptionFlags); a search copies it into SearchSettings word 0 when it starts.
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
// A copy of the board's Chess960 castling, kept for the files that print the word.
inline constexpr u32 OPTION_CHESS960_CASTLING = 1u << 26;
inline constexpr u32 OPTION_USE_TABLEBASES = 1u << 27;
inline constexpr u32 OPTION_BOOK_LEARNING = 1u << 28;
inline constexpr u32 OPTION_POSITION_LEARNING = 1u << 29;
inline constexpr u32 OPTION_COMBINATIONS = 1u << 30;
inline constexpr u32 OPTION_HYPER_MODERN = 1u << 31;

// --- the search's settings --------------------------------------------------------
// Word 0 copy of OptionFlags, 1 minus Threat Depth, 2 Forward Pruning x 16,
// 3 Tablebase Depth, 4 minus the draw value in score units; the parallel
// build adds the threads in use and the processor count.
inline constexpr int SEARCH_SETTINGS_WORDS = MULTI_PROCESSOR ? 7 : 5;
extern i32 SearchSettings[SEARCH_SETTINGS_WORDS];

inline u32 search_flags() { return static_cast<u32>(SearchSettings[0]); }

void search_settings_reset();
void search_settings_set_flags(u32 w);
void search_settings_set_threat_depth(i32 n);
void search_settings_set_forward_pruning(i32 v);
void search_settings_set_tablebase_depth(i32 n);
// v: the draw value in score units, from the engine's view.
void search_settings_set_draw_value(i32 v);
// All the words; a load leaves the threads in use (word 5) as they are.
void search_settings_store(i32 out[SEARCH_SETTINGS_WORDS]);
void search_settings_load(const i32 in[SEARCH_SETTINGS_WORDS]);

// Most threads a search runs on.
inline constexpr int MAX_THREADS = 8;
inline constexpr int SETTINGS_THREADS = 5;     // threads in use, 1..processors
inline constexpr int SETTINGS_PROCESSORS = 6;  // processors found at start-up, 1..8
// Idle helpers read the threads in use while the front end may change them.
inline i32 search_threads_in_use() {
    if constexpr (MULTI_PROCESSOR)
        return std::atomic_ref<i32>(SearchSettings[SETTINGS_THREADS]).load(std::memory_order_relaxed);
    else
        return 1;
}
#ifdef TOLVAN_MP
// Word 6 = n, at most MAX_THREADS; once, at start-up.
void search_settings_set_processors(i32 n);
i32 search_settings_get_processors();
// Word 5 = the smallest of n, the processor count and MAX_THREADS.
void search_settings_set_threads(i32 n);
#endif

// --- where the search stands ---------------------------------------------------------
// Depth of the iteration the root search is in (0 after a set-up).
extern i32 IterationDepth;
// Side to move at the root of the current search.
extern u8 SearchRootSide;
// Game ply of the search root (the root Position's ply when the search starts).
extern i32 SearchRootPly;
inline void search_set_iteration_depth(i32 depth) { IterationDepth = depth; }
inline void search_set_root(int side, i32 ply) {
    SearchRootSide = static_cast<u8>(side);
    SearchRootPly = ply;
}
