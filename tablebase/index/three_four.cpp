// Calculators of the three- and four-men tables: one man against none, one
// against one, two against none.
#include "tablebase/index/calculator.h"

static_assert(tb_range_is_family(1, 35, TbFamily::THREE_TO_FIVE));
extern const std::array<TbCalculatorPair, 35> TB_CALCULATORS_THREE_FOUR =
    tb_calculator_range<1>(std::make_index_sequence<35>{});
