// Clocks and the random generator.
#include "search/settings.h"

#include <sys/resource.h>
#include <sys/time.h>

u32 RandomState = 0;
u32 OptionFlags = OPTION_DEFAULTS;
u8 MultiPvCount = 1;

namespace {
i64 WallStartSeconds = 0, WallStartMicros = 0;
i64 CpuStartSeconds = 0, CpuStartMicros = 0;

// The two fields are subtracted separately, so the microsecond part may go negative and is
// truncated toward zero: a start of 10 s 900000 µs and a reading of 11 s 100000 µs give -800 +
// 1000 = 200 ms.
i64 elapsed_ms(i64 seconds, i64 micros, i64 seconds0, i64 micros0) {
    return (micros - micros0) / 1000 + (seconds - seconds0) * 1000;
}
}  // namespace

void search_set_option_word(u32 word) { OptionFlags = word; }
void search_set_multipv(u8 lines) { MultiPvCount = lines; }

void time_wall_start() {
    timeval now;
    // If the clock cannot be read, the previous start is kept, so later readings count from that
    // older start.
    if (gettimeofday(&now, nullptr) != 0) return;
    WallStartSeconds = now.tv_sec;
    WallStartMicros = now.tv_usec;
}

i64 time_wall_elapsed_ms() {
    timeval now;
    // A failed reading returns CLOCK_FAILED_MS rather than a computed elapsed time.
    if (gettimeofday(&now, nullptr) != 0) return CLOCK_FAILED_MS;
    return elapsed_ms(now.tv_sec, now.tv_usec, WallStartSeconds, WallStartMicros);
}

void time_cpu_start() {
    rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0) return;
    // Only user processor time (ru_utime) is recorded; system time is not counted.
    CpuStartSeconds = usage.ru_utime.tv_sec;
    CpuStartMicros = usage.ru_utime.tv_usec;
}

i64 time_cpu_elapsed_ms() {
    rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return elapsed_ms(usage.ru_utime.tv_sec, usage.ru_utime.tv_usec, CpuStartSeconds, CpuStartMicros);
}

void time_restart_clocks() {
    time_wall_start();
    time_cpu_start();
}

void util_random_seed(u32 seed) { RandomState = seed; }

u32 util_random_next() {
    // Linear congruential step: u32 arithmetic wraps modulo 2^32, so seed 0 yields 1 as the first
    // value.
    RandomState = RandomState * 0x139420c5u + 1u;
    return RandomState;
}
