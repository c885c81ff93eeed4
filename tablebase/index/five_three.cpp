// Calculators of the five-men tables with three men against the bare king.
#include "tablebase/index/calculator.h"

static_assert(tb_range_is_family(111, 35, TbFamily::THREE_TO_FIVE));
extern const std::array<TbCalculatorPair, 35> TB_CALCULATORS_FIVE_THREE =
    tb_calculator_range<111>(std::make_index_sequence<35>{});
