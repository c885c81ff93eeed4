// Helpers for the book tests: a private working folder and small book files
// written byte by byte in the file's own format.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "book/book.h"

namespace book_test {

// Runs each test in a fresh temporary folder made the working directory, so
// that relative file names (the learning file) land there.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/tolvan-book-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder_ = name;
        chmod(name, 0755);
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        previous_ = here;
        ASSERT_EQ(chdir(name), 0);
    }
    void TearDown() override {
        book_close();
        if (chdir(previous_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << previous_;
        std::string command = "rm -rf '" + folder_ + "'";
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << folder_;
    }
    std::string path(const char* name) const { return folder_ + "/" + name; }

    std::string folder_;
    std::string previous_;
};

inline std::vector<u8> read_file(const std::string& path) {
    std::vector<u8> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<u8>(c));
        std::fclose(f);
    }
    return bytes;
}

inline void write_file(const std::string& path, const std::vector<u8>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
}

inline void put_le32(std::vector<u8>& out, u32 v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(v >> (8 * i)));
}
inline void put_le16(std::vector<u8>& out, u16 v) {
    out.push_back(static_cast<u8>(v));
    out.push_back(static_cast<u8>(v >> 8));
}

// The bytes of a book: the count (the records' number unless given), then
// each record little-endian. The records must already be sorted.
inline std::vector<u8> book_bytes(const std::vector<BookRecord>& records, i64 count = -1) {
    std::vector<u8> out;
    put_le32(out, static_cast<u32>(count < 0 ? static_cast<i64>(records.size()) : count));
    for (const BookRecord& r : records) {
        put_le32(out, r.key);
        put_le16(out, r.move);
        put_le16(out, r.info);
    }
    return out;
}

// A record's move word: from/to squares and a static weight value 0-7.
constexpr u16 book_move(int from, int to, int weight_value) {
    return static_cast<u16>(to | from << 6 | weight_value << 12);
}
// A record's info word: check byte, learned weight and won/lost flags.
constexpr u16 book_info(u32 check_byte, int learned, u16 flags = 0) {
    return static_cast<u16>(check_byte << 8 | flags | learned);
}

// Known keys of the start position (White to move).
inline constexpr u32 START_KEY_A = 0xda579d00u;
inline constexpr u32 START_KEY_B = 0xbd170e80u;
inline constexpr u32 START_BOOK_KEY = 0xda579d01u;
inline constexpr u32 START_CHECK = 0x0e;

}  // namespace book_test
