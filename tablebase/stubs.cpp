// Stand-ins for tablebase functions that are not built yet; each goes when its
// real implementation lands.
#include "tablebase/tablebase.h"

i32 tb_probe_position(Position*, i32, i32*) { return 0; }

u8 TbMaxMen = 0;
u32 TbHits = 0;
char TbPathList[TB_PATH_SIZE] = "/tbs";
i32 TbCacheBytes = 1048576;

// No tablebase is registered: nothing found is no failure.
int tb_cache_setup(int) {
    TbMaxMen = 0;
    return 1;
}
