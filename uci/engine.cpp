// Engine start-up and shutdown: every table and setting in a fixed order
// before the first command, the hash size with its fallback, the working
// directory, and the release of everything at the end.
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "board/board.h"
#include "board/game.h"
#include "book/book.h"
#include "eval/eval.h"
#include "platform/platform.h"
#include "search/hash.h"
#include "search/search.h"
#include "search/settings.h"
#include "search/time.h"
#include "tablebase/tablebase.h"
#include "uci/options.h"
#include "platform/console.h"
#include "uci/uci.h"

const char* EngineName = ENGINE_NAME_TEXT;
u32 HashKbHeld = 0;
bool EngineStarted = false;

namespace {
// The principal-variation lines, the learning array and the book window are
// fixed arrays of their owners: start-up empties them instead of allocating.
void clear_fixed_tables() {
    search_clear_root_tables();
    book_clear_tables();
}

// The rest of the engine follows the board when a set-up ran since `before`
// (a rejected text or a missing king sets nothing up).
void follow_setup(u32 before) {
    if (BoardSetupCount == before) return;
    search_reset_tables();
    eval_reset_development_counts();
    const u32 chess960 = chess960_castling() ? OPTION_CHESS960_CASTLING : 0;
    search_set_option_word((OptionFlags & ~OPTION_CHESS960_CASTLING) | chess960);
    search_settings_set_flags((search_flags() & ~OPTION_CHESS960_CASTLING) | chess960);
}
}  // namespace

int engine_setup_fen(char* text) {
    const u32 before = BoardSetupCount;
    const int result = fen_parse(text);
    follow_setup(before);
    return result;
}

void engine_new_game() {
    const u32 before = BoardSetupCount;
    game_new_startpos();
    follow_setup(before);
    time_clear_controls();
}

u32 engine_hash_alloc(u32 kb) {
    const u32 got = hash_alloc(kb);
    if (got != 0 && (OptionFlags & OPTION_POSITION_LEARNING)) learn_load_positions();
    return got;
}

u32 engine_resize_hash(u32 kb) {
    if (kb == 0) return 0;
    // Freeing the table would lose what was learned since the last save.
    learn_save_if_dirty();
    u32 n = kb;
    u32 quarter = 0;
    while (n != 0) {
        engine_free_tables(0);
        u32 got = engine_hash_alloc(n);
        HashKbHeld = got;
        if (got != 0) return n;
        n = hash_fallback_size(kb, n, &quarter);
    }
    return 0;
}

int engine_alloc_tables(u32 seed) {
    clear_fixed_tables();
    // Registration's lines go through the one output function.
    tb_install_print_hook([](const char* text) { uci_print("%s", text); });
    if (!tb_cache_setup(1)) return 0;
    // The per-ply PV rows are fixed offsets of the search instance's store.
    if (seed != 0) util_random_seed(seed);
    board_publish_pointers(root_position());
    return 1;
}

u32 engine_alloc_hash(u32 hash_kb, HashAllocFunction alloc) {
    HashKbHeld = 0;
    u32 n = hash_kb;
    u32 quarter = 0;
    // hash_fallback_size ends the sequence below the smallest table, so the
    // loop always ends.
    while (n != 0) {
        engine_free_tables(0);
        if (alloc(n) != 0) {
            HashKbHeld = n;
            return n;
        }
        n = hash_fallback_size(hash_kb, n, &quarter);
    }
    return 0;
}

void engine_install_hooks() {
    search_install_hooks({io_input_ready, io_process_input, book_choose_move});
}

u32 engine_init(u32 hash_kb) {
    engine_install_hooks();
    EngineName = ENGINE_NAME_TEXT;
    if (!engine_alloc_tables(static_cast<u32>(std::clock()))) return 0;
    search_set_option_word(OPTION_DEFAULTS);
    limits_reset();
    search_settings_reset();
    time_forget_periods();
    time_set_mode(1, TIME_MODE_NO_CLOCK);
    io_chdir_to_bundle_dir();
    if (engine_alloc_hash(hash_kb, engine_hash_alloc) == 0) return 0;
    engine_new_game();
    EngineStarted = true;
    engine_calibrate(1);
    SetUpPlyBase = GamePlyBase;
    book_open(BookPath);
    return HashKbHeld;
}

int engine_free_tables(int all) {
    if (all) {
        learn_save_if_dirty();
        // The fixed tables stay; the tablebases release all they hold.
        tb_free_all();
    }
    // Without a table held the sizes are cleared all the same.
    const bool held = HashSizeKb != 0;
    hash_free_tables();
    if (held) evalcache_free();
    return 1;
}

void engine_shutdown() {
    engine_free_tables(1);
    book_close();
}

void io_chdir_to_bundle_dir() {
    char folder[4096];
    // A failure leaves the working directory as it is.
    if (platform_program_directory(folder, sizeof folder) && chdir(folder) != 0) return;
}
