// Whole files read and written at once, with the system's reason for a
// failure.
#pragma once

#include <string>
#include <vector>

#include "board/base.h"

// False and the system's reason when the file cannot be opened or read.
bool gen_read_file(const std::string& path, std::vector<u8>* bytes, std::string* why);

// False and the system's reason on any failure, the close's included (a
// full disk may show only there).
bool gen_write_file(const std::string& path, const std::vector<u8>& bytes, std::string* why);
