// Calculators of the six-men tables with pawns, three men against one.
#include "tablebase/index/calculator.h"

static_assert(tb_range_is_family(346, 95, TbFamily::SIX_THREE_ONE_PAWNS));
extern const std::array<TbCalculatorPair, 95> TB_CALCULATORS_SIX_PAWNS_3V1 =
    tb_calculator_range<346>(std::make_index_sequence<95>{});
