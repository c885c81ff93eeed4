// Stand-ins for tablebase functions that are not built yet; each goes when its
// real implementation lands.
#include "tablebase/tablebase.h"

i32 tb_probe_position(Position*, i32, i32*) { return 0; }

u8 TbMaxMen = 0;
u32 TbHits = 0;
