// The option table and what drives it: the option lines of the "uci" reply
// and "setoption". An entry without its own functions is a check bit, combo
// or spin of the option word.
#include "uci/options.h"

#include <cstdio>
#include <cstring>

#include "book/book.h"
#include "platform/console.h"
#include "search/hash.h"
#include "search/search.h"
#include "tablebase/tablebase.h"
#include "uci/uci.h"

namespace {

// Indexed by whether the option's value is nonzero, so any nonzero field or value function result
// is announced as "true".
constexpr const char* BOOL_TEXT[2] = {"false", "true"};
// Converts the NalimovCache size between megabytes and bytes; the largest accepted size, 256,
// gives 268435456 bytes, which still fits in an i32.
constexpr i32 BYTES_PER_MB = 1048576;
// Accepted draw values; the option line announces -100..100.
constexpr i32 DRAW_VALUE_LIMIT = 128;
// The longest option line: a combo with its values.
constexpr int OPTION_LINE_SIZE = 256;

// The field is masked first and then shifted down; for example, mask 0x70 with shift 4 turns the
// word 0x35 into 0x30 >> 4 = 3.
u32 field_of(const UciOption& o) { return (OptionFlags & o.mask) >> o.shift; }

// The value is shifted and then masked, so only the bits of this field change and every other bit
// of the option word is kept.
void set_field(const UciOption& o, u32 value) {
    search_set_option_word((OptionFlags & ~o.mask) | ((value << o.shift) & o.mask));
}

// "value" and then "true" or "false": 1 or 0; -1 for anything else.
int check_value(char** cursor) {
    // Keywords match without regard to case and must end at a blank or at the end of the text, so
    // "value truex" gives -1; on that path the cursor has already moved past "value".
    if (!uci_match_keyword(cursor, "value")) return -1;
    if (uci_match_keyword(cursor, "true")) return 1;
    if (uci_match_keyword(cursor, "false")) return 0;
    return -1;
}

// "value" and a number within [low, high] (signed): true with *out set.
bool spin_value(char** cursor, i32 low, i32 high, i32* out) {
    if (!uci_match_keyword(cursor, "value")) return false;
    // The cursor is passed by value here, so it is not moved past the number.
    i32 v = uci_parse_number(*cursor);
    if (v < low || v > high) return false;
    *out = v;
    return true;
}

// A range function is called with 0 for the minimum and 1 for the maximum; UCI_Elo's table bounds
// of 0 and 0 are replaced this way.
void spin_range(const UciOption& o, i32* min, i32* max) {
    *min = o.range != nullptr ? o.range(0) : o.min;
    *max = o.range != nullptr ? o.range(1) : o.max;
}

// The range that is accepted is the same one the reply announces, because both come from
// spin_range.
bool option_spin(const UciOption& o, char** cursor, i32* out) {
    i32 min, max;
    spin_range(o, &min, &max);
    return spin_value(cursor, min, max, out);
}

// Word fields: a check bit, a combo by its value name, a spin by number.
void apply_word_field(const UciOption& o, char** cursor) {
    // Used only when an entry has no apply function of its own; the value is then read from the
    // text and written into the entry's option-word field.
    i32 n = 0;
    switch (o.kind) {
        case OptionKind::Check:
            // "true" sets every bit of the mask and "false" clears them; any other text leaves the
            // option word as it was.
            if (int v = check_value(cursor); v >= 0)
                search_set_option_word(v == 1 ? OptionFlags | o.mask : OptionFlags & ~o.mask);
            return;
        case OptionKind::Combo:
            if (!uci_match_keyword(cursor, "value")) return;
            // The search starts at first_name, so names before it can never be chosen; Book Style
            // skips its empty name at index 0. The index of the matched name becomes the field's
            // value.
            for (int i = o.first_name; i < o.name_count; ++i)
                if (uci_match_keyword(cursor, o.names[i])) return set_field(o, static_cast<u32>(i));
            return;
        case OptionKind::Spin:
            if (option_spin(o, cursor, &n)) set_field(o, static_cast<u32>(n));
            return;
        // String, Button and Status entries without an apply function ignore their text.
        default: return;
    }
}

// A value function overrides the field, which is how an option can be announced differently from
// what the word holds.
i32 option_value(const UciOption& o) { return o.value != nullptr ? o.value() : static_cast<i32>(field_of(o)); }

// --- the options' own values and actions --------------------------------------------
i32 shown_true() { return 1; }
// Used for the checks that the reply always offers switched off, whatever their bit is.
i32 shown_false() { return 0; }

void apply_forward_pruning(const UciOption& o, char** cursor) {
    i32 n = 0;
    // Stored as sixteenths; the reply reads the setting back with >> 4, so 15 gives 240 and is
    // shown again as 15.
    if (option_spin(o, cursor, &n)) search_settings_set_forward_pruning(n * 16);
}

// Accepts values from -128 to 128 even though the reply announces -100..100; for example, -50
// becomes -6400 / 100 = -64 score units.
void apply_draw_value(const UciOption&, char** cursor) {
    i32 n = 0;
    // Score units, truncated toward zero: 128 gives 163.
    if (spin_value(cursor, -DRAW_VALUE_LIMIT, DRAW_VALUE_LIMIT, &n)) search_settings_set_draw_value(n * 128 / 100);
}

void apply_retain_hash(const UciOption&, char** cursor) {
    const int check = check_value(cursor);
    // Switching on does not clear the table. The table is cleared only on a change from on to off,
    // so a repeated "false" keeps what is stored.
    if (check == 1) {
        search_set_option_word(OptionFlags | OPTION_RETAIN_HASH);
    } else if (check == 0 && (OptionFlags & OPTION_RETAIN_HASH)) {
        search_set_option_word(OptionFlags & ~OPTION_RETAIN_HASH);
        hash_clear(0);
    }
}

// A button takes no value text, so the cursor is left untouched.
void apply_clear_hash(const UciOption&, char**) { hash_clear(0); }

void apply_hash(const UciOption& o, char** cursor) {
    i32 n = 0;
    // Megabytes are converted to KB, so 64 gives 65536. A size equal to the table already held
    // skips the resize, which would otherwise free and reallocate the table.
    if (option_spin(o, cursor, &n) && static_cast<u32>(n) * 1024 != HashSizeKb)
        engine_resize_hash(static_cast<u32>(n) * 1024);
}

void apply_position_learning(const UciOption&, char** cursor) {
    const int check = check_value(cursor);
    // Acts only on a change of state: switching on loads the stored positions, and a repeated
    // "true" does not load them again.
    if (check == 1 && !(OptionFlags & OPTION_POSITION_LEARNING)) {
        search_set_option_word(OptionFlags | OPTION_POSITION_LEARNING);
        learn_load_positions();
    } else if (check == 0 && (OptionFlags & OPTION_POSITION_LEARNING)) {
        // Unsaved positions are written before the bit is cleared, so switching off does not lose
        // them.
        if (LearnDirty) learn_save_positions();
        search_set_option_word(OptionFlags & ~OPTION_POSITION_LEARNING);
    }
}

void apply_threat_depth(const UciOption& o, char** cursor) {
    i32 n = 0;
    if (option_spin(o, cursor, &n)) search_settings_set_threat_depth(n);
}

void apply_tablebase_depth(const UciOption& o, char** cursor) {
    i32 n = 0;
    if (option_spin(o, cursor, &n)) search_settings_set_tablebase_depth(n);
}

void apply_multipv(const UciOption& o, char** cursor) {
    i32 n = 0;
    // The accepted range of 1..127 always fits in the u8 that the search takes.
    if (option_spin(o, cursor, &n)) search_set_multipv(static_cast<u8>(n));
}

void apply_nalimov_cache(const UciOption& o, char** cursor) {
    i32 n = 0;
    // Both the size and the cache rebuild apply only to a number within 1..256; any other value
    // leaves the cache as it is.
    if (option_spin(o, cursor, &n)) {
        tb_set_cache_bytes(n * BYTES_PER_MB);
        tb_cache_setup(0);
    }
}

void apply_nalimov_path(const UciOption&, char** cursor) {
    // The rest of the line, blanks included; too long a path is ignored.
    if (uci_match_keyword(cursor, "value") && std::strlen(*cursor) <= TB_PATH_MAX_LENGTH) {
        // The path keeps its blanks, and the tablebase cache is set up again with the new path.
        tb_set_path(*cursor);
        tb_cache_setup(1);
    }
}

void apply_book_file(const UciOption&, char** cursor) {
    // Book status is printed only when book_select_file reports success.
    if (uci_match_keyword(cursor, "value") && book_select_file(*cursor)) book_print_status();
}

void apply_uci_elo(const UciOption& o, char** cursor) {
    i32 n = 0;
    if (option_spin(o, cursor, &n)) {
        UciElo = n;
        if (OptionFlags & OPTION_LIMIT_STRENGTH) search_set_strength_rate(static_cast<i32>(strength_rate_from_elo(n)));
    }
}

void apply_limit_strength(const UciOption&, char** cursor) {
    const int check = check_value(cursor);
    // "true" derives the rate from the stored Elo; "false" sets the rate to 0. Any other text
    // changes neither the bit nor the rate.
    if (check == 1) {
        search_set_option_word(OptionFlags | OPTION_LIMIT_STRENGTH);
        search_set_strength_rate(static_cast<i32>(strength_rate_from_elo(UciElo)));
    } else if (check == 0) {
        search_set_option_word(OptionFlags & ~OPTION_LIMIT_STRENGTH);
        search_set_strength_rate(0);
    }
}

// Accepted; castling rules follow the FEN of each set-up.
void apply_chess960(const UciOption&, char** cursor) { check_value(cursor); }

// Works on AutoSaveFlags, not on the option word; the table entry's mask is 0, so no option-word
// bit is involved.
void apply_autosave(const UciOption&, char** cursor) {
    const int check = check_value(cursor);
    if (check == 1) AutoSaveFlags |= AUTOSAVE_PGN;
    else if (check == 0) AutoSaveFlags &= ~AUTOSAVE_PGN;
}

// One entry per kind of line, the fields it needs named.
constexpr UciOption check(const char* name, u8 group, u32 bit, OptionValue value = nullptr,
                          OptionApply apply = nullptr) {
    // Designated initializers leave every field not named here at the defaults of UciOption.
    return {.name = name, .kind = OptionKind::Check, .group = group, .mask = bit, .value = value, .apply = apply};
}
constexpr UciOption spin(const char* name, u8 group, i32 min, i32 max, OptionValue value, OptionApply apply,
                         i32 (*range)(int) = nullptr) {
    return {.name = name, .kind = OptionKind::Spin, .group = group, .min = min, .max = max, .range = range,
            .value = value, .apply = apply};
}
// No value or apply function is given, so the spin is shown from the option-word field and written
// back to it; the minimum stays 0.
constexpr UciOption word_spin(const char* name, u8 group, u32 mask, int shift, i32 max) {
    return {.name = name, .kind = OptionKind::Spin, .group = group, .mask = mask, .shift = shift, .max = max};
}
// count is the length of the names array, and first is the first name offered and accepted.
constexpr UciOption combo(const char* name, u8 group, u32 mask, int shift, const char* const* names, int count,
                          int first) {
    return {.name = name, .kind = OptionKind::Combo, .group = group, .mask = mask, .shift = shift, .names = names,
            .name_count = count, .first_name = first};
}
constexpr UciOption string(const char* name, u8 group, const char* (*text)(), OptionApply apply) {
    return {.name = name, .kind = OptionKind::String, .group = group, .text = text, .apply = apply};
}
constexpr UciOption button(const char* name, u8 group, OptionApply apply) {
    return {.name = name, .kind = OptionKind::Button, .group = group, .apply = apply};
}
// Group stays 0, so "setoption" never matches a status entry.
constexpr UciOption status(const char* name, void (*print)()) {
    return {.name = name, .kind = OptionKind::Status, .print = print};
}

}  // namespace

// Within each group, the first entry in this order whose name matches is the one applied.
constexpr std::array<UciOption, UCI_OPTION_COUNT> UCI_OPTIONS = {{
    // The reply always offers pondering.
    check("Ponder", 1, OPTION_PONDER, shown_true),
    check("OwnBook", 2, OPTION_OWN_BOOK),
    string("Book File", 2, [] { return static_cast<const char*>(BookPath); }, apply_book_file),
    // "Book Status" and "Book Positions", printed by the book.
    status("Book Status", book_print_status),
    combo("Book Style", 1, OPTION_BOOK_STYLE_MASK, OPTION_BOOK_STYLE_SHIFT, BOOK_STYLE_NAMES, 5, 1),
    check("Book Learning", 1, OPTION_BOOK_LEARNING),
    check("Position Learning", 1, OPTION_POSITION_LEARNING, nullptr, apply_position_learning),
    spin("Hash", 1, 1, 2048, [] { return static_cast<i32>(HashSizeKb >> 10); }, apply_hash),
    button("Clear Hash", 1, apply_clear_hash),
    check("Retain Hash", 1, OPTION_RETAIN_HASH, nullptr, apply_retain_hash),
    check("Use Tablebases", 1, OPTION_USE_TABLEBASES),
    spin("Tablebase Depth", 1, 0, 7, [] { return SearchSettings[3]; }, apply_tablebase_depth),
    spin("NalimovCache", 2, 1, 256, [] { return static_cast<i32>(TbCacheBytes / BYTES_PER_MB); },
         apply_nalimov_cache),
    string("NalimovPath", 2, [] { return static_cast<const char*>(TbPathList); }, apply_nalimov_path),
    spin("Tolvan Draw Value", 1, -100, 100, [] { return -SearchSettings[4]; }, apply_draw_value),
    combo("Playing Style", 1, OPTION_PLAYING_STYLE_MASK, OPTION_PLAYING_STYLE_SHIFT, PLAYING_STYLE_NAMES, 3, 0),
    word_spin("Selectivity", 1, OPTION_SELECTIVITY_MASK, OPTION_SELECTIVITY_SHIFT, 7),
    spin("Forward Pruning", 1, 0, 15, [] { return SearchSettings[2] >> 4; }, apply_forward_pruning),
    spin("Threat Depth", 1, 0, 7, [] { return -SearchSettings[1]; }, apply_threat_depth),
    check("Smart Search", 1, OPTION_SMART_SEARCH),
    check("Futility", 1, OPTION_FUTILITY),
    check("Steady Search", 1, OPTION_STEADY_SEARCH),
    check("Combinations", 1, OPTION_COMBINATIONS),
    check("Hyper-Modern Play", 1, OPTION_HYPER_MODERN),
    check("Swindle", 1, OPTION_SWINDLE),
    // The reply offers these switched off, whatever they are now.
    check("GUI Time Lag", 2, OPTION_GUI_TIME_LAG, shown_false),
    check("Verbose UCI", 2, OPTION_VERBOSE_UCI, shown_false),
    check("AutoSave PGN", 2, 0, shown_false, apply_autosave),
    // The speed measurement sets the strength range.
    spin("UCI_Elo", 2, 0, 0, [] { return UciElo; }, apply_uci_elo,
         [](int end) { return end == 0 ? UciEloMin : UciEloMax; }),
    check("UCI_LimitStrength", 2, OPTION_LIMIT_STRENGTH, shown_false, apply_limit_strength),
    check("UCI_Chess960", 2, 0, shown_false, apply_chess960),
    spin("MultiPV", 2, 1, 127, [] { return static_cast<i32>(MultiPvCount); }, apply_multipv),
}};

void uci_print_options() {
    for (const UciOption& o : UCI_OPTIONS) {
        char line[OPTION_LINE_SIZE];
        i32 min, max;
        switch (o.kind) {
            case OptionKind::Check:
                // The reply's default comes from option_value, so a value function such as
                // shown_false decides what is shown.
                uci_print("option name %s type check default %s\n", o.name, BOOL_TEXT[option_value(o) != 0]);
                break;
            case OptionKind::Spin:
                // Going through spin_range lets UCI_Elo announce the range its run-time function
                // gives.
                spin_range(o, &min, &max);
                uci_print("option name %s type spin min %d max %d default %d\n", o.name, static_cast<int>(min),
                          static_cast<int>(max), static_cast<int>(option_value(o)));
                break;
            case OptionKind::Combo: {
                const i32 v = option_value(o);
                // A value outside the names array is printed as an empty default, as is Book Style
                // with field 0.
                int used = std::snprintf(line, sizeof line, "option name %s type combo default %s", o.name,
                                         v >= 0 && v < o.name_count ? o.names[v] : "");
                // snprintf returns the length it would have written, so used can pass the buffer
                // size; the test then ends the loop with the line cut off at 255 characters.
                for (int i = o.first_name; i < o.name_count && used < OPTION_LINE_SIZE; ++i)
                    used += std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used), " var %s",
                                          o.names[i]);
                uci_print("%s\n", line);
                break;
            }
            case OptionKind::Button: uci_print("option name %s type button\n", o.name); break;
            case OptionKind::String: uci_print("option name %s type string default %s\n", o.name, o.text()); break;
            // A status entry prints its own lines instead of going through a format here.
            case OptionKind::Status: o.print(); break;
        }
    }
}

void uci_set_option(char* cursor) {
    // The second group is tried whatever the first did, at the cursor as the
    // first group left it.
    for (u8 group = 1; group <= 2; ++group)
        for (const UciOption& o : UCI_OPTIONS) {
            // uci_match_keyword moves the cursor only when the name matches, so a failed try
            // leaves the cursor where it was for the next entry.
            if (o.group != group || !uci_match_keyword(&cursor, o.name)) continue;
            // The apply function gets the cursor after the name and the blanks that follow it.
            if (o.apply != nullptr) o.apply(o, &cursor);
            else apply_word_field(o, &cursor);
            break;
        }
}
