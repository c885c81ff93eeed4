// Stand-ins for evaluation functions that are not built yet; each goes when
// its real implementation lands.
#include "board/board.h"
#include "eval/eval.h"

u32 evalcache_alloc(u32 kb) { return kb * 64; }
void evalcache_clear() {}
void evalcache_free() {}

// The real phase words are needed by the root tables, so this stand-in
// computes them as the evaluation core will.
void eval_update_phase(Position* pos) {
    if (pos->phase_cache_key[0] == static_cast<u32>(pos->material[0]) &&
        pos->phase_cache_key[1] == static_cast<u32>(pos->material[1]))
        return;
    pos->phase_cache_key[0] = static_cast<u32>(pos->material[0]);
    pos->phase_cache_key[1] = static_cast<u32>(pos->material[1]);
    pos->trade_term = 0;
    i32 np[2];
    for (int side = 0; side < 2; ++side)
        np[side] = pos->material[side] - 128 * static_cast<i32>(signature_pawns(pos->material_signature[side]));
    pos->non_pawn_difference = np[0] - np[1];
    i32 sum = np[0] + np[1];
    if (np[0] != np[1]) {
        int more = np[0] > np[1] ? 0 : 1;
        i32 k = static_cast<i32>(signature_pawns(pos->material_signature[more]));
        if (k > 5) k = 5;
        pos->trade_term = (k * (np[0] - np[1]) * 256) / (sum + 4208);
    }
    pos->phase = sum < 2605 ? 1 : sum >= 8002 ? 16 : (sum - 1858) / 384;
    pos->phase_half = pos->phase >> 1;
    pos->inverse_phase = 17 - pos->phase;
    pos->inverse_phase_half = pos->inverse_phase >> 1;
    pos->inverse_phase_quarter = pos->inverse_phase >> 2;
    pos->inverse_phase_eighth = pos->inverse_phase >> 3;
}

int eval_pawns(Position* pos, int) {
    pos->centre[0][0] = pos->centre[0][1] = pos->centre[1][0] = pos->centre[1][1] = 0;
    return 0;
}
