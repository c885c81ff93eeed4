// Shared fuzz target support: engine set-up, the working folder, checks.
#include "tests/fuzz/harness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/game.h"
#include "search/hash.h"
#include "search/search.h"
#include "search/settings.h"
#include "search/time.h"
#include "tests/common/board_check.h"
#include "tests/common/test_moves.h"
#include "uci/options.h"
#include "uci/uci.h"

namespace {

std::string TempFolder;

void remove_temp_folder() {
    if (TempFolder.empty()) return;
    fuzz_clear_folder();
    if (chdir("/") == 0) rmdir(TempFolder.c_str());
}

}  // namespace

void fuzz_engine_init(u32 hash_kb) {
    // engine_init without the working directory change and the two-second
    // speed measurement; the node rate is fixed instead.
    engine_install_hooks();
    if (!engine_alloc_tables(1)) std::abort();
    OptionFlags = OPTION_DEFAULTS;
    limits_reset();
    search_settings_reset();
    time_forget_periods();
    time_set_mode(1, TIME_MODE_NO_CLOCK);
    CalibratedNps = CurrentNps = 1000000;
    if (hash_kb != 0 && engine_alloc_hash(hash_kb, engine_hash_alloc) != hash_kb) std::abort();
    engine_new_game();
    EngineStarted = true;
    SetUpPlyBase = GamePlyBase;
}

const std::string& fuzz_enter_temp_folder() {
    if (!TempFolder.empty()) return TempFolder;
    struct stat st;
    char name[64];
    std::snprintf(name, sizeof name, "%s/tolvan-fuzz-XXXXXX",
                  stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp");
    if (mkdtemp(name) == nullptr || chdir(name) != 0) std::abort();
    TempFolder = name;
    std::atexit(remove_temp_folder);
    return TempFolder;
}

void fuzz_clear_folder() {
    // Every file the engine writes by a fixed name, and the targets' own.
    for (const char* name : {AUTOSAVE_PGN_FILE, LEARN_FILE_NAME, "debug.txt", "book.bin"}) unlink(name);
    char temporary[256];
    std::snprintf(temporary, sizeof temporary, "%s.tmp", LEARN_FILE_NAME);
    unlink(temporary);
}

std::string fuzz_text(const std::uint8_t* data, std::size_t size, std::size_t max_length) {
    std::size_t n = 0;
    while (n < size && n < max_length && data[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(data), n);
}

void fuzz_write_file(const char* name, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(name, "wb");
    if (f == nullptr) std::abort();
    if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    if (std::fclose(f) != 0) std::abort();
}

void fuzz_fail(const char* file, int line, const char* format, ...) {
    std::fprintf(stderr, "\nFUZZ CHECK FAILED at %s:%d: ", file, line);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\n");
    std::abort();
}

std::string fuzz_position_fault(const Position& pos) {
    std::string error = board_check_consistency(pos);
    if (!error.empty()) return error;
    int kings[2] = {0, 0};
    int king_square[2] = {0, 0};
    for (int s = 0; s < 64; ++s)
        if (pos.piece_type[s] == KING) {
            ++kings[pos.piece_colour[s]];
            king_square[pos.piece_colour[s]] = s;
        }
    if (kings[WHITE] != 1 || kings[BLACK] != 1)
        return "kings: " + std::to_string(kings[WHITE]) + " white, " + std::to_string(kings[BLACK]) + " black";
    // By a plain board scan, apart from the attack maps.
    const int moved = static_cast<int>(pos.side_to_move) ^ 1;
    if (test_square_attacked(pos, king_square[moved], moved ^ 1))
        return "the side not to move is in check";
    return {};
}

// Every target is linked with --wrap=fopen. A tablebase registration tries
// some 1,400 names in each directory of its path: where the directory is
// missing (the only kind a fuzzed path can name, since nothing here makes
// folders) each try would cost a failed open through the sanitizer's
// interceptor, a tenth of a second for a path. The answer is the same:
// no file, ENOENT.
extern "C" std::FILE* __real_fopen(const char* path, const char* mode);
extern "C" std::FILE* __wrap_fopen(const char* path, const char* mode) {
    static std::string missing;
    const char* slash = path != nullptr && mode != nullptr && mode[0] == 'r' ? std::strrchr(path, '/') : nullptr;
    if (slash != nullptr && slash != path) {
        const std::string folder(path, static_cast<std::size_t>(slash - path));
        if (folder == missing) {
            errno = ENOENT;
            return nullptr;
        }
        struct stat st;
        if (stat(folder.c_str(), &st) != 0) {
            missing = folder;
            errno = ENOENT;
            return nullptr;
        }
    }
    return __real_fopen(path, mode);
}

// The sanitizer's fill of every new block costs the small targets much of
// their speed and finds nothing the checks would not.
extern "C" const char* __asan_default_options() { return "max_malloc_fill_size=0"; }
