// The input files: each opened once, its kind told by its name or its first
// bytes, and read from its first byte whatever it is.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "bookmaker/bookmaker.h"

namespace {

// The suffix is compared as given and only the name is lowered, so the suffix must be lower case;
// "GAMES.PGN" matches ".pgn".
bool ends_with(const std::string& s, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    return true;
}

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

BookInput::BookInput(FILE* stream, std::string name) : name_(std::move(name)), stream_(stream) {}

// The stream and its ownership pass to the new object, and the old one is left owning nothing, so
// only one destructor closes the file; the head bytes and how far they were given back move with
// it.
BookInput::BookInput(BookInput&& other) noexcept
    : name_(std::move(other.name_)), kind_(other.kind_), stream_(other.stream_), owned_(other.owned_),
      reopen_(other.reopen_), device_(other.device_), inode_(other.inode_),
      identified_(other.identified_), head_(std::move(other.head_)), head_at_(other.head_at_),
      failure_(other.failure_) {
    other.stream_ = nullptr;
    other.owned_ = false;
}

const char* BookInput::failure() const { return failure_ != 0 ? std::strerror(failure_) : nullptr; }

// A stream handed to the two-argument constructor is never owned, so it stays open for the caller.
BookInput::~BookInput() {
    if (owned_ && stream_ != nullptr) std::fclose(stream_);
}

bool BookInput::open(const std::string& path, std::string* error) {
    name_ = path;
    stream_ = std::fopen(path.c_str(), "rb");
    struct stat st {};
    if (stream_ == nullptr || fstat(fileno(stream_), &st) != 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    // From here on the destructor closes the stream, even when a directory is refused just below.
    owned_ = true;
    if (S_ISDIR(st.st_mode)) {
        *error = path + ": " + std::strerror(EISDIR);
        return false;
    }
    device_ = st.st_dev;
    inode_ = st.st_ino;
    identified_ = true;
    // By the name, else by the first byte that is not white space: PGN opens
    // with a tag, a comment or a move number.
    if (ends_with(path, ".pgn")) {
        kind_ = BookSource::Pgn;
    } else if (ends_with(path, ".bin")) {
        kind_ = BookSource::Polyglot;
    } else {
        int c = std::fgetc(stream_);
        // The two bytes after 0xef are kept without being checked, and the byte after them is read
        // so the test below starts past the mark.
        if (c == 0xef) {  // a byte-order mark
            head_.push_back(static_cast<u8>(c));
            for (int i = 0; i < 2 && (c = std::fgetc(stream_)) != EOF; ++i) head_.push_back(static_cast<u8>(c));
            if (c != EOF) c = std::fgetc(stream_);
        }
        // Each byte read here is kept in head_, so a pipe that cannot be reopened still gives it
        // back first.
        for (; c != EOF && is_blank(c); c = std::fgetc(stream_)) head_.push_back(static_cast<u8>(c));
        if (c != EOF) head_.push_back(static_cast<u8>(c));
        if (std::ferror(stream_)) {
            *error = path + ": " + std::strerror(errno);
            return false;
        }
        // For example, "\n[Event" or "1. e4" give PGN; an empty file, or one whose first byte that
        // is not white space is none of these, gives Polyglot. isdigit accepts EOF.
        kind_ = c == '[' || c == '{' || c == ';' || std::isdigit(c) ? BookSource::Pgn : BookSource::Polyglot;
    }
    // A regular file is reopened and read from its first byte on the first read, so the bytes kept
    // to tell its kind are dropped.
    if (S_ISREG(st.st_mode)) {
        std::fclose(stream_);
        stream_ = nullptr;
        owned_ = false;
        reopen_ = true;
        head_.clear();
    }
    return true;
}

bool BookInput::same_file_as(const std::string& path) const {
    struct stat st {};
    return identified_ && stat(path.c_str(), &st) == 0 && st.st_dev == device_ &&
           st.st_ino == inode_;
}

// Kept head bytes come back alone, in as many calls as they need, even when n asks for more; only
// after them does the stream itself give bytes. A recorded failure makes every later call return
// 0.
std::size_t BookInput::read(u8* out, std::size_t n) {
    if (failure_ != 0 || n == 0) return 0;
    if (head_at_ < head_.size()) {
        const std::size_t given = std::min(n, head_.size() - head_at_);
        std::memcpy(out, head_.data() + head_at_, given);
        head_at_ += given;
        return given;
    }
    // The reopen waits until the first read, so files opened in a batch are not all held open at
    // once.
    if (reopen_) {
        reopen_ = false;
        stream_ = std::fopen(name_.c_str(), "rb");
        if (stream_ == nullptr) {
            failure_ = errno;
            return 0;
        }
        owned_ = true;
    }
    if (stream_ == nullptr) return 0;
    const std::size_t got = std::fread(out, 1, n, stream_);
    // errno may be 0 after a failed fread, so EIO is recorded to keep failure() from returning
    // null.
    if (got == 0 && std::ferror(stream_)) failure_ = errno != 0 ? errno : EIO;
    return got;
}

// Stops at the first file that cannot be opened; inputs then holds the files before it and the
// failed one.
bool bookmaker_open_inputs(const std::vector<std::string>& paths, std::vector<BookInput>& inputs,
                           std::string* error) {
    inputs.clear();
    inputs.reserve(paths.size());
    for (const std::string& path : paths) {
        // Each input is built in place and opened there, because BookInput cannot be
        // move-assigned.
        inputs.emplace_back();
        if (!inputs.back().open(path, error)) return false;
    }
    return true;
}
