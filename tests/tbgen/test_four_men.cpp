// Four-men tables: every position's value is the one its best move gives,
// and the longest mates are the published ones. The sanitizer build solves a
// three-men table only: a four-men one takes it half a minute.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tools/tbgen/generate.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// Longest win for the side to move, in moves.
int longest_mate(const GenTable& t) {
    u16 longest = 0;
    for (u16 v : t.value)
        if (gen_is_win(v)) longest = std::max(longest, v);
    return (longest + 1) / 2;
}

TEST(FourMen, ValuesAreTheBestMovesAndTheLongestMatesThePublishedOnes) {
    struct Case {
        const char* name;
        int longest;  // moves; the classic figures for these endings
    };
    const Case release[] = {{"kqkr", 35}};
    const Case sanitized[] = {{"kqk", 10}};
    for (const Case& c : SANITIZED ? std::vector<Case>(std::begin(sanitized), std::end(sanitized))
                                   : std::vector<Case>(std::begin(release), std::end(release))) {
        std::string error;
        const GenTable* t = gen_solve(c.name, &error);
        ASSERT_NE(t, nullptr) << error;
        std::string first;
        EXPECT_EQ(gen_verify(*t, &first), 0u) << c.name << ", first " << first;
        EXPECT_EQ(longest_mate(*t), c.longest) << c.name;
    }
}

}  // namespace
