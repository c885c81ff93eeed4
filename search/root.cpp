// The root search: the root move table, iterative deepening with aspiration
// windows and MultiPV, and the end of a search ("bestmove", the game record).
#include <array>

#include "search/search.h"
#include "search/time.h"

u16 PvBuffers[ROOT_MOVES_MAX][ROOT_PV_SIZE];

namespace {
constexpr std::array<RootMove, ROOT_MOVES_MAX> make_root_table() {
    std::array<RootMove, ROOT_MOVES_MAX> t{};
    for (int i = 0; i < ROOT_MOVES_MAX; ++i) t[i] = {PvBuffers[i], 0, 0, 0, 0};
    return t;
}
}  // namespace

// Each entry starts on its own line of PvBuffers; entries move, lines go with them.
constinit std::array<RootMove, ROOT_MOVES_MAX> RootMoveTable = make_root_table();
u32 RootMoveCount = 0;
u32 RootMoveIndex = 0;
i32 RootStatus = ROOT_STATUS_RUNNING;
u32 RootResultFlags = 0;
i32 RootScore = 0;
i32 PreviousScore = 0;
i32 PreviousDepth = 0;
i32 AspirationLow = -7800;
i32 AspirationHigh = 7800;
i32 BestDecidedScore = -MATE_SCORE;
u8 StableIterations = 0;
u8 RootFailLow = 0;
u8 EasyMove = 0;
i32 EasyMoveSecond = 0;
u64 IterationNodes = 0;
u64 BestMoveNodes = 0;
