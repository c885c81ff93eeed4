// Storage of the search's settings and of where it stands.
#include "eval/settings.h"

#include <algorithm>

#ifdef TOLVAN_MP
// In the parallel build words 5 and 6 start at one thread in use and one processor until
// search_settings_set_processors and search_settings_set_threads run; word 1 is threat depth 5
// negated, word 2 is forward pruning 10 times 16.
i32 SearchSettings[SEARCH_SETTINGS_WORDS] = {static_cast<i32>(OPTION_DEFAULTS), -5, 160, 2, 0, 1, 1};
#else
i32 SearchSettings[SEARCH_SETTINGS_WORDS] = {static_cast<i32>(OPTION_DEFAULTS), -5, 160, 2, 0};
#endif
i32 IterationDepth = 0;
u8 SearchRootSide = WHITE;
i32 SearchRootPly = 1;

namespace {
// Words 5 and 6 are read by idle helper threads at any time.
std::atomic_ref<i32> word(int i) { return std::atomic_ref<i32>(SearchSettings[i]); }
}  // namespace

void search_settings_reset() {
    // Bits outside OPTION_KEEP_MASK take their default; bits inside it keep their current value,
    // but a default bit of 1 ends up set either way, since the defaults are ORed over.
    SearchSettings[0] = static_cast<i32>((static_cast<u32>(SearchSettings[0]) & OPTION_KEEP_MASK) |
                                         OPTION_DEFAULTS);
    SearchSettings[1] = -5;
    SearchSettings[2] = 160;
    SearchSettings[3] = 2;
    SearchSettings[4] = 0;
#ifdef TOLVAN_MP
    // Asks for MAX_THREADS, which search_settings_set_threads cuts to the processor count, so a
    // reset uses every processor found; word 6 is left as it is.
    search_settings_set_threads(MAX_THREADS);
#endif
}

void search_settings_set_flags(u32 w) { SearchSettings[0] = static_cast<i32>(w); }
void search_settings_set_threat_depth(i32 n) { SearchSettings[1] = -n; }
void search_settings_set_forward_pruning(i32 v) { SearchSettings[2] = v; }
void search_settings_set_tablebase_depth(i32 n) { SearchSettings[3] = n; }
void search_settings_set_draw_value(i32 v) { SearchSettings[4] = -v; }

void search_settings_store(i32 out[SEARCH_SETTINGS_WORDS]) {
    // Each word is read atomically on its own, so the copy does not race with helpers reading word
    // 5.
    for (int i = 0; i < SEARCH_SETTINGS_WORDS; ++i) out[i] = word(i).load(std::memory_order_relaxed);
}
void search_settings_load(const i32 in[SEARCH_SETTINGS_WORDS]) {
    for (int i = 0; i < SEARCH_SETTINGS_WORDS; ++i)
        if (i != SETTINGS_THREADS) word(i).store(in[i], std::memory_order_relaxed);
}

#ifdef TOLVAN_MP
void search_settings_set_processors(i32 n) {
    word(SETTINGS_PROCESSORS).store(std::min(n, MAX_THREADS), std::memory_order_relaxed);
}
i32 search_settings_get_processors() { return word(SETTINGS_PROCESSORS).load(std::memory_order_relaxed); }
void search_settings_set_threads(i32 n) {
    // Example: 4 processors and n = 8 give 4 threads; before the processor count is set, word 6
    // holds 1.
    word(SETTINGS_THREADS).store(std::min({search_settings_get_processors(), n, MAX_THREADS}),
                                 std::memory_order_relaxed);
}
#endif
