// The evaluation driver: the shortcuts (stalemate, tablebases, cache, material
// classes), then the lazy estimate or the full evaluation, the endgame scaling,
// and the result in the top UndoRecord and the cache. Also the globals the
// search sets for the evaluation.
#include "eval/eval.h"

i32 DrawScore[2] = {0, 0};
i32 RootMaterial[2] = {0, 0};
u8 SwindleActive = 0;
u8 SearchTablebaseMen = 0;
StyleShiftWords StyleShifts = {{6, 6}, {5, 5}};
u8 StyleSide = 0;
i32 LazyMarginMax[2] = {100, 100};
i32 LazyMarginMin[2] = {-100, -100};
