// Storage of the search's settings and of where it stands.
#include "eval/settings.h"

i32 SearchSettings[SEARCH_SETTINGS_WORDS] = {static_cast<i32>(OPTION_DEFAULTS), -5, 160, 2, 0};
i32 IterationDepth = 0;
u8 SearchRootSide = WHITE;
i32 SearchRootPly = 1;

void search_settings_reset() {
    SearchSettings[0] = static_cast<i32>((static_cast<u32>(SearchSettings[0]) & OPTION_KEEP_MASK) |
                                         OPTION_DEFAULTS);
    SearchSettings[1] = -5;
    SearchSettings[2] = 160;
    SearchSettings[3] = 2;
    SearchSettings[4] = 0;
}

void search_settings_set_flags(u32 w) { SearchSettings[0] = static_cast<i32>(w); }
void search_settings_set_threat_depth(i32 n) { SearchSettings[1] = -n; }
void search_settings_set_forward_pruning(i32 v) { SearchSettings[2] = v; }
void search_settings_set_tablebase_depth(i32 n) { SearchSettings[3] = n; }
void search_settings_set_draw_value(i32 v) { SearchSettings[4] = -v; }

void search_settings_store(i32 out[5]) {
    for (int i = 0; i < 5; ++i) out[i] = SearchSettings[i];
}
void search_settings_load(const i32 in[5]) {
    for (int i = 0; i < 5; ++i) SearchSettings[i] = in[i];
}
