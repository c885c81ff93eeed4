// Program location through /proc/self/exe.
#include "platform/platform.h"

#include <cstring>
#include <unistd.h>

bool platform_program_directory(char* out, std::size_t size) {
    if (size == 0) return false;
    ssize_t n = readlink("/proc/self/exe", out, size - 1);
    if (n <= 0 || static_cast<std::size_t>(n) >= size - 1) return false;
    out[n] = 0;
    char* slash = std::strrchr(out, '/');
    if (!slash) return false;
    // A program in "/" keeps the root itself.
    if (slash == out) slash[1] = 0;
    else *slash = 0;
    return true;
}
