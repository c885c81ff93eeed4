// The UCI options as one table: name, kind, range, the default the "uci"
// reply shows and what "setoption" does. The option word keeps its bits
// (eval/settings.h) for the files and comments that print it.
#pragma once

#include <array>

#include "board/base.h"
#include "search/settings.h"

// Names of the combo values, by their number in the option word.
inline constexpr const char* BOOK_STYLE_NAMES[5] = {"", "Wild", "Wide", "Varied", "Tournament"};
inline constexpr const char* PLAYING_STYLE_NAMES[3] = {"Normal", "Aggressive", "Solid"};

enum class OptionKind : u8 { Check, Spin, Combo, Button, String, Status };

struct UciOption;
// What "setoption" does with the text after the option's name.
using OptionApply = void (*)(const UciOption& option, char** cursor);
// A check's 0/1, a spin's number or a combo's value index, as the reply shows it.
using OptionValue = i32 (*)();

struct UciOption {
    const char* name = nullptr;
    OptionKind kind = OptionKind::Check;
    // "setoption" matches the names of group 1, then those of group 2 at the
    // cursor the first left; 0: not settable.
    u8 group = 0;
    // Option-word field of a check (the bit), a combo or a spin kept there.
    u32 mask = 0;
    int shift = 0;
    // Spin: the range announced and accepted; range, when set, gives one set
    // at run time instead (0 the minimum, 1 the maximum).
    i32 min = 0, max = 0;
    i32 (*range)(int end) = nullptr;
    // Combo: the value names, the first one offered.
    const char* const* names = nullptr;
    int name_count = 0;
    int first_name = 0;
    // Null: read from the option word's field.
    OptionValue value = nullptr;
    // String: the text shown; Status: the owner prints its lines.
    const char* (*text)() = nullptr;
    void (*print)() = nullptr;
    // Null: the check's bit or the field is set from the value given.
    OptionApply apply = nullptr;
};

// The options in the order of the "uci" reply.
inline constexpr int UCI_OPTION_COUNT = MULTI_PROCESSOR ? 33 : 32;
extern const std::array<UciOption, UCI_OPTION_COUNT> UCI_OPTIONS;

// The option lines of the "uci" reply, one uci_print call each.
void uci_print_options();
// "setoption name ..." with the cursor after "name".
void uci_set_option(char* cursor);
