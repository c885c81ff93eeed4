// Entries of each table side's file: 1 + the highest index of a position that
// can arise. Written by tolvan-tbcounts; not to be edited by hand.
#pragma once

#include <array>

#include "board/base.h"
#include "tablebase/index/index.h"

// [table id][side to move]; not counted yet.
inline constexpr std::array<std::array<u64, 2>, TB_TABLE_COUNT> TB_ENTRY_COUNTS = {};
