// Entries as the files hold them, by the probe's table of byte values.
#include <gtest/gtest.h>

#include "tools/tbgen/write.h"

namespace {

TEST(GenEntries, BytesAndWideValuesFollowTheProbesTable) {
    struct Case {
        u16 value;  // plies for the side to move, or GEN_DRAW / GEN_BROKEN
        int byte;   // 1000: does not fit
        int wide;
    };
    const Case cases[] = {
        {GEN_DRAW, 0, 0},
        {GEN_BROKEN, 127, 32767},
        {1, 126, 32766},           // mate in 1
        {251, 1, 32767 - 126},     // mate in 126
        {253, -128, 32767 - 127},  // mate in 127
        {255, 1000, 32767 - 128},  // mate in 128: wide only
        {0, -126, -32766},         // mated now
        {250, -1, -32766 + 125},   // mated in 125
        {252, -127, -32766 + 126}, // mated in 126
        {254, 1000, -32766 + 127}, // mated in 127: wide only
    };
    for (const Case& c : cases) {
        i8 b = 0;
        EXPECT_EQ(gen_entry_byte(c.value, &b), c.byte != 1000) << c.value;
        if (c.byte != 1000) {
            EXPECT_EQ(b, c.byte) << c.value;
        }
        EXPECT_EQ(gen_entry_wide(c.value), c.wide) << c.value;
    }
}

}  // namespace
