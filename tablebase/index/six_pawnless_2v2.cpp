// Calculators of the six-men tables without pawns, two men against two.
#include "tablebase/index/calculator.h"

static_assert(tb_range_is_family(146, 55, TbFamily::SIX_TWO_TWO_PIECES));
extern const std::array<TbCalculatorPair, 55> TB_CALCULATORS_SIX_PIECES_2V2 =
    tb_calculator_range<146>(std::make_index_sequence<55>{});
