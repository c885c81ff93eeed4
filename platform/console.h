// The console: how standard input and output are connected, and the one way
// to standard output, formatted under a lock and flushed at once, so that
// lines from several search threads never interleave.
#pragma once

#include <cstdint>

// 0 before io_setup_stdio, 1 terminal, 2 pipe (unbuffered streams). Nothing
// is printed or read during a search while it is 0.
extern std::uint32_t ConsoleMode;
// Sets ConsoleMode and, for a pipe, unbuffered standard streams.
void io_setup_stdio();

void uci_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
