// The calculator and the entry count of every table side, by table id.
#include "tablebase/index/index.h"

#include <cassert>

#include "tablebase/index/calculator.h"
#include "tablebase/index/entry_counts.h"

namespace {

// A run of consecutive table ids whose calculator pairs sit in one array, element 0 belonging to
// id first.
struct CalculatorSpan {
    int first;
    int count;
    const TbCalculatorPair* calculators;
};

// The spans tile ids 1 to 440 without gap or overlap (1+35=36, 36+75=111, up to 346+95=441), so
// only id 0 matches none.
const CalculatorSpan CALCULATOR_SPANS[] = {
    {1, 35, TB_CALCULATORS_THREE_FOUR.data()},
    {36, 75, TB_CALCULATORS_FIVE_TWO_ONE.data()},
    {111, 35, TB_CALCULATORS_FIVE_THREE.data()},
    {146, 55, TB_CALCULATORS_SIX_PIECES_2V2.data()},
    {201, 65, TB_CALCULATORS_SIX_PAWNS_2V2.data()},
    {266, 80, TB_CALCULATORS_SIX_PIECES_3V1.data()},
    {346, 95, TB_CALCULATORS_SIX_PAWNS_3V1.data()},
};

}  // namespace

// Scans the spans in order; id 120 falls in {111, 35} and takes element 9, side picking one entry
// of the pair.
TbIndexFunction tb_index_calculator(int id, int side) {
    assert(id >= 0 && id < TB_TABLE_COUNT && (side == 0 || side == 1));
    for (const CalculatorSpan& span : CALCULATOR_SPANS)
        if (id >= span.first && id < span.first + span.count) return span.calculators[id - span.first][side];
    return nullptr;
}

u64 tb_index_entry_count(int id, int side) {
    assert(id >= 0 && id < TB_TABLE_COUNT && (side == 0 || side == 1));
    return TB_ENTRY_COUNTS[id][side];
}
