// Endgame tablebases as the rest of the engine sees them.
#pragma once

#include <cstdio>

#include "board/base.h"

// 1 and the moves to mate in *score (n > 0 the side to move mates in n, -n it
// is mated in n, 0 a draw) when a table gave a result, else 0 and *score is
// left alone. The caller guarantees 3 to SearchTablebaseMen men.
i32 tb_probe_position(Position* pos, i32 side, i32* score);

// Men of the largest registered table, 0 when none is registered.
extern u8 TbMaxMen;
// Probes that found a result in the current search.
extern u32 TbHits;
inline void tb_reset_hits() { TbHits = 0; }
// TbHits as a search thread may be adding to it.
u32 tb_hits();

// Directories searched for tablebase files ("NalimovPath", at most 159
// characters) and the block cache size in bytes ("NalimovCache").
inline constexpr int TB_PATH_SIZE = 256;
inline constexpr int TB_PATH_MAX_LENGTH = 159;
extern char TbPathList[TB_PATH_SIZE];
extern i32 TbCacheBytes;
// Set before tb_cache_setup; a path too long for the list is cut short.
inline void tb_set_path(const char* path) { std::snprintf(TbPathList, sizeof TbPathList, "%s", path); }
inline void tb_set_cache_bytes(i32 bytes) { TbCacheBytes = bytes; }
// reregister 1: registers the files of TbPathList again, then (both values)
// rebuilds the block cache of TbCacheBytes. 0 when tablebases were found and
// no cache could be had. A damaged file ends the program (platform/fatal.h).
int tb_cache_setup(int reregister);
// Releases everything the tablebases hold: registration, cache, bitmap.
void tb_free_all();

// Registration prints a line before a fatal exit; the front end installs its
// printer here (null: straight to standard output).
using TbPrintFunction = void (*)(const char* text);
extern TbPrintFunction TbPrintHook;
inline void tb_install_print_hook(TbPrintFunction print) { TbPrintHook = print; }
