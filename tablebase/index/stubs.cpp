// Stand-ins until the calculators land: no table has a calculator yet.
#include "tablebase/index/index.h"

TbIndexFunction tb_index_calculator(int, int) { return nullptr; }

u64 tb_index_entry_count(int, int) { return 0; }
