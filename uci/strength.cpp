// The Elo strength limit as a node rate, and the start-up speed measurement
// that gives this machine's node rate and so the highest Elo on offer.
#include <array>

#include "board/board.h"
#include "search/hash.h"
#include "search/search.h"
#include "search/settings.h"
#include "search/time.h"
#include "uci/options.h"
#include "uci/uci.h"

i32 UciElo = 2270;
i32 UciEloMin = 1250;
i32 UciEloMax = 2766;

namespace {

// Elo at node rate 2^k, k = 0..21; linear between the points.
constexpr std::array<i16, 22> ELO_LEVELS = {850,  950,  1050, 1150, 1250, 1555, 1760, 1925,
                                            2060, 2170, 2270, 2360, 2445, 2525, 2605, 2675,
                                            2735, 2795, 2850, 2900, 2945, 2985};
static_assert(ELO_LEVELS[10] == 2270 && ELO_LEVELS[21] == 2985);
constexpr int ELO_TOP = 21;

// The measurement: a fixed-time search of two seconds.
constexpr i64 MEASURE_MS = 2000;
// Rates for the lowest Elo offered and the default Elo.
constexpr u32 MIN_ELO_RATE = 16;
constexpr u32 DEFAULT_ELO_RATE = 1024;

}  // namespace

i32 strength_elo_from_rate(u32 rate) {
    if (rate <= 1) return ELO_LEVELS[0];
    if (rate > (1u << ELO_TOP)) return ELO_LEVELS[ELO_TOP];
    int k = 0;
    while ((1u << (k + 1)) < rate) ++k;  // 2^k < rate <= 2^(k+1)
    u32 low = 1u << k;
    u32 step = static_cast<u32>(ELO_LEVELS[k + 1] - ELO_LEVELS[k]);
    return ELO_LEVELS[k] + static_cast<i32>((rate - low) * step / low);
}

u32 strength_rate_from_elo(i32 elo) {
    if (elo <= ELO_LEVELS[0]) return 1;
    if (elo > ELO_LEVELS[ELO_TOP]) return 1u << ELO_TOP;
    int k = 0;
    while (!(ELO_LEVELS[k] < elo && elo <= ELO_LEVELS[k + 1])) ++k;
    u32 low = 1u << k;
    return low + low * static_cast<u32>(elo - ELO_LEVELS[k]) /
                     static_cast<u32>(ELO_LEVELS[k + 1] - ELO_LEVELS[k]);
}

void engine_calibrate(int set_elo) {
    u32 limits[GO_LIMIT_WORDS];
    i32 settings[5];
    limits_get(limits);
    search_settings_store(settings);
    limits_reset();
    search_settings_reset();
    limits_set_mode(TIME_MODE_NO_CLOCK);
    limits_set_movetime(MEASURE_MS);
    time_restart_clocks();
    // ConsoleMode is still 0: the search prints nothing and reads no input.
    search_root(WHITE, SEARCH_STATE_MEASURE, OptionFlags, 1, 1000, 0);
    search_set_calibrated_nps(CurrentNps);
    limits_set(limits);
    search_settings_load(settings);
    if (set_elo) {
        UciEloMax = strength_elo_from_rate(static_cast<u32>(CalibratedNps > 0 ? CalibratedNps : 0));
        UciEloMin = strength_elo_from_rate(MIN_ELO_RATE);
        UciElo = strength_elo_from_rate(DEFAULT_ELO_RATE);
    }
    hash_clear(0);
    search_reset_node_count();
    engine_new_game();
}
