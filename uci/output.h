// The one way to standard output: formatted, under a lock, flushed at once,
// so lines from several search threads never interleave.
#pragma once

#include <cstdio>

void uci_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
