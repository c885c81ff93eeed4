// Standard streams set-up and the locked, flushed writes to standard output.
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <unistd.h>

std::uint32_t ConsoleMode = 0;

namespace {
std::mutex OutputLock;
}

void io_setup_stdio() {
    // Input that is not a terminal is taken as a pipe, and both streams go unbuffered so that each
    // line passes at once.
    if (!isatty(0)) {
        std::setbuf(stdout, nullptr);
        std::setbuf(stdin, nullptr);
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        std::setvbuf(stdin, nullptr, _IONBF, 0);
        ConsoleMode = 2;
    } else {
        ConsoleMode = 1;
    }
}

void uci_print(const char* format, ...) {
    // The lock covers formatting and the flush, so each call's text is written whole.
    std::lock_guard<std::mutex> guard(OutputLock);
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fflush(stdout);
}
