// Calculators of the six-men tables with pawns, two men against two.
#include "tablebase/index/calculator.h"

static_assert(tb_range_is_family(201, 65, TbFamily::SIX_TWO_TWO_PAWNS));
extern const std::array<TbCalculatorPair, 65> TB_CALCULATORS_SIX_PAWNS_2V2 =
    tb_calculator_range<201>(std::make_index_sequence<65>{});
