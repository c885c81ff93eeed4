// Program location through /proc/self/exe; sleeping through Tcl; large
// tables on huge pages.
#include "platform/platform.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <sys/mman.h>
#include <tcl.h>
#include <unistd.h>

bool platform_program_directory(char* out, std::size_t size) {
    if (size == 0) return false;
    ssize_t n = readlink("/proc/self/exe", out, size - 1);
    if (n <= 0 || static_cast<std::size_t>(n) >= size - 1) return false;
    out[n] = 0;
    // The path is cut at its last '/' that is not its first character; a
    // program in "/" has no such folder and the caller keeps its own.
    char* slash = std::strrchr(out, '/');
    if (slash == nullptr || slash == out) return false;
    *slash = 0;
    return true;
}

void platform_sleep_ms(int ms) { Tcl_Sleep(ms); }

int platform_processor_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int n = CPU_COUNT(&set);
    return n > 0 ? n : 1;
}

void* platform_alloc_table(std::size_t bytes) {
    constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
    constexpr std::size_t LINE = 64;
    const std::size_t align = bytes >= HUGE_PAGE ? HUGE_PAGE : LINE;
    if (bytes == 0 || bytes > SIZE_MAX - align) return nullptr;
    // aligned_alloc wants a multiple of the alignment.
    const std::size_t rounded = (bytes + align - 1) / align * align;
    void* memory = std::aligned_alloc(align, rounded);
    if (memory == nullptr) return nullptr;
#ifdef MADV_HUGEPAGE
    // Only advice: without huge pages the table works the same, slower.
    if (align == HUGE_PAGE) madvise(memory, rounded, MADV_HUGEPAGE);
#endif
    std::memset(memory, 0, rounded);
    return memory;
}
