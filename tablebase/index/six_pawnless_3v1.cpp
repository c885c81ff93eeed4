// Calculators of the six-men tables without pawns, three men against one.
#include "tablebase/index/calculator.h"

static_assert(tb_range_is_family(266, 80, TbFamily::SIX_THREE_ONE_PIECES));
extern const std::array<TbCalculatorPair, 80> TB_CALCULATORS_SIX_PIECES_3V1 =
    tb_calculator_range<266>(std::make_index_sequence<80>{});
