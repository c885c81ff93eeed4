// Operating-system services the engine needs beyond standard C++.
#pragma once

#include <cstddef>

// Writes the folder holding the running program (no trailing "/") into out;
// false when it cannot be found, does not fit, or the program lies in "/".
bool platform_program_directory(char* out, std::size_t size);

// Sleeps for ms milliseconds (at least 1).
void platform_sleep_ms(int ms);

// Processors this process may run on (its scheduler affinity, so that
// `taskset` limits it); at least 1.
int platform_processor_count();

// Zeroed memory for a large table, aligned to a cache line; tables of 2 MB
// and more are aligned to and advised for huge pages, so that the search's
// random probes do not miss the TLB at every one. nullptr when there is none.
// Freed with std::free.
void* platform_alloc_table(std::size_t bytes);
