// Locked, flushed writes to standard output.
#include "uci/output.h"

#include <cstdarg>
#include <mutex>

namespace {
// Serialises the uci_print calls made from all threads.
std::mutex OutputLock;
}

void uci_print(const char* format, ...) {
    std::lock_guard<std::mutex> guard(OutputLock);
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    // Flushes while the lock is still held, so each call's text leaves whole.
    std::fflush(stdout);
}
