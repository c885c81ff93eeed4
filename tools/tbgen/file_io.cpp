/*
 * Reads or writes a whole file at once through C stdio, passing back strerror(errno) when the
 * open, read, write or close fails.
 */
#include "tools/tbgen/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool gen_read_file(const std::string& path, std::vector<u8>* bytes, std::string* why) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *why = std::strerror(errno);
        return false;
    }
    // Cleared only after a successful open, so a failed open leaves the caller's bytes untouched.
    bytes->clear();
    u8 buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
    // The loop stops at end of file or on an error; ferror tells which.
    const bool ok = !std::ferror(f);
    if (!ok) *why = std::strerror(errno);
    std::fclose(f);
    return ok;
}

bool gen_write_file(const std::string& path, const std::vector<u8>& bytes, std::string* why) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *why = std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (!ok) *why = std::strerror(errno);
    // A close failure replaces the reason only when the write succeeded, so the first reason is
    // the one kept.
    if (std::fclose(f) != 0 && ok) {
        *why = std::strerror(errno);
        ok = false;
    }
    return ok;
}
