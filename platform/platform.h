// Small local stand-ins for interfaces the original platform provided.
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
