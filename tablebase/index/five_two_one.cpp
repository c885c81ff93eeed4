// Calculators of the five-men tables with two men against one.
#include "tablebase/index/calculator.h"

static_assert(tb_range_is_family(36, 75, TbFamily::FIVE_TWO_AGAINST_ONE));
extern const std::array<TbCalculatorPair, 75> TB_CALCULATORS_FIVE_TWO_ONE =
    tb_calculator_range<36>(std::make_index_sequence<75>{});
