// What the benchmark files share with the program's entry: the fixed-depth
// searches' node counts.
#pragma once

#include "board/base.h"

// Total nodes of the time-to-depth searches; false unless every position ran.
bool bench_node_total(u64* total);
