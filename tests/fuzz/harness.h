// What the fuzz targets share: an engine made ready once without the
// start-up's speed measurement, a private working folder for the files the
// engine writes, and checks that abort (a crash to libFuzzer) with a reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "board/board.h"

// Tables, options, a hash of hash_kb KB and a new game, as start-up leaves
// them; ConsoleMode stays 0, so no search reads standard input.
void fuzz_engine_init(u32 hash_kb);

// A fresh folder (in /dev/shm when there is one) becomes the working
// directory; it is removed at exit. Returns its path.
const std::string& fuzz_enter_temp_folder();
// Removes the files the engine may have left in the working folder.
void fuzz_clear_folder();

// The input up to its first NUL byte, at most max_length characters.
std::string fuzz_text(const std::uint8_t* data, std::size_t size, std::size_t max_length);
// Writes bytes to a file of the working folder; aborts when it cannot.
void fuzz_write_file(const char* name, const std::uint8_t* data, std::size_t size);

// Aborts with the message when the condition fails.
#define FUZZ_CHECK(condition, ...)                                 \
    do {                                                           \
        if (!(condition)) fuzz_fail(__FILE__, __LINE__, __VA_ARGS__); \
    } while (0)
[[noreturn]] void fuzz_fail(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Empty when the root position is what every reader promises to leave: its
// incremental state consistent, one king a side, and the side that just
// moved not in check.
std::string fuzz_position_fault(const Position& pos);
