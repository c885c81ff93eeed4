// Writing the book: a temporary file beside it, renamed into place, and
// removed when a signal ends the program first.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "bookmaker/bookmaker.h"

namespace {

// The temporary file of a write in progress, removed when a signal ends the
// program before the rename.
char PendingPath[4096];

void remove_pending(int signal_number) {
    if (PendingPath[0] != 0) unlink(PendingPath);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

}  // namespace

bool bookmaker_write_book(const std::string& path, const std::vector<BookRecord>& records,
                          std::string* error) {
    if (records.size() > static_cast<std::size_t>(INT32_MAX)) {
        *error = "too many records for one book";
        return false;
    }
    const std::string pattern = path + ".tmp-XXXXXX";
    if (pattern.size() >= sizeof PendingPath) {
        *error = "name too long: " + path;
        return false;
    }
    std::memcpy(PendingPath, pattern.c_str(), pattern.size() + 1);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, remove_pending);
    const int fd = mkstemp(PendingPath);
    if (fd < 0) {
        *error = "cannot write beside " + path + ": " + std::strerror(errno);
        PendingPath[0] = 0;
        return false;
    }
    // mkstemp makes the file private. A book made again keeps its mode: one
    // made read-only is not learned into, and stays so; a new book is an
    // ordinary file.
    struct stat old {};
    mode_t mode = 0;
    if (stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0) {
        *error = "cannot set the mode of " + std::string(PendingPath) + ": " + std::strerror(errno);
        close(fd);
        unlink(PendingPath);
        PendingPath[0] = 0;
        return false;
    }

    std::vector<u8> bytes(BOOK_HEADER_BYTES + records.size() * BOOK_RECORD_BYTES);
    const u32 n = static_cast<u32>(records.size());
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<u8>(n >> (8 * i));
    for (std::size_t i = 0; i < records.size(); ++i)
        book_encode_record(records[i], bytes.data() + BOOK_HEADER_BYTES + i * BOOK_RECORD_BYTES);
    const char* failed = nullptr;
    for (std::size_t done = 0; done < bytes.size() && failed == nullptr;) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) failed = "cannot write ";
        else done += static_cast<std::size_t>(wrote);
    }
    if (failed == nullptr && fsync(fd) != 0) failed = "cannot write ";
    if (close(fd) != 0 && failed == nullptr) failed = "cannot write ";
    if (failed == nullptr && std::rename(PendingPath, path.c_str()) != 0) failed = "cannot replace ";
    if (failed != nullptr) {
        *error = failed + path + ": " + std::strerror(errno);
        unlink(PendingPath);
    }
    PendingPath[0] = 0;
    return failed == nullptr;
}
