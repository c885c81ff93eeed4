// The tablebase descriptors, the material trie that maps men counts to a
// table, and the registration of the files found under the path list. The
// chunk cache and the probe read these records; tests reach them here.
#pragma once

#include <array>
#include <cstdio>

#include "board/base.h"
#include "tablebase/emd.h"
#include "tablebase/index/index.h"
#include "tablebase/locks.h"

// Extents of one side: a split file is cut every 2^31 bytes.
inline constexpr int TB_MAX_EXTENTS = 18;
inline constexpr u64 TB_EXTENT_BYTES = u64{1} << 31;
inline constexpr int TB_BUCKETS = 32;
// Men besides the kings in the largest tables.
inline constexpr int TB_TRIE_MEN = 4;
inline constexpr int TB_TRIE_LEVELS = 10;

// The last id of each size: ids grow with the men.
inline constexpr int TB_LAST_THREE_MEN_ID = 5;
inline constexpr int TB_LAST_FOUR_MEN_ID = 35;
inline constexpr int TB_LAST_FIVE_MEN_ID = 145;

// Descriptor flags.
inline constexpr u32 TB_FLAG_SYMMETRIC = 1;  // only the White-to-move file, serving both sides
inline constexpr u32 TB_FLAG_WIDE = 2;       // two bytes per entry
inline constexpr u32 TB_FLAG_SPLIT = 4;      // each side cut into extents of 2^31 bytes

struct TbCacheEntry;
// The cache's bucket heads of one table side: chunk k is in bucket k mod 32.
// In tolvan-mp each bucket's lock guards its head and the bucket links of
// its entries.
struct TbBucketArray {
    TbCacheEntry* head[TB_BUCKETS];
#ifdef TOLVAN_MP
    TbBucketLock lock[TB_BUCKETS];
#endif
};

// One table. id, flags and name are fixed; the calculators and entry counts
// come from the index layer the first time the tables are registered; the
// rest is the registration's, freed by the next registration.
struct TbDescriptor {
    i32 id;
    u32 flags;
    TbIndexFunction index_function[2];  // [side to move]
    char name[8];
    u64 entries[2];
    char* path[2][TB_MAX_EXTENTS];  // null: not registered (or dropped after a failed read)
#ifdef TOLVAN_MP
    // Per side: the opening, seeking, reading and closing of its streams.
    TbFileLock file_lock[2];
    // Paths dropped after a failed read: another thread may still be reading
    // the text, so it is freed by the next registration.
    char* dropped_path[2][TB_MAX_EXTENTS];
#endif
    std::FILE* file[2][TB_MAX_EXTENTS];       // opened by the first miss
    TbDecodeInfo* decode[2][TB_MAX_EXTENTS];  // null for a plain file
    TbBucketArray* buckets[2];                // null until the side is first registered
};

// Row 0 is the placeholder "kk".
extern std::array<TbDescriptor, TB_TABLE_COUNT> TbDescriptors;
// The decoders' work areas, held once a compressed file has been
// registered: one per thread that may probe, each lent to one decoding at a
// time (a slot is null while its block is lent).
inline constexpr int TB_DECODE_BLOCKS = MULTI_PROCESSOR ? 8 : 1;
extern TbDecodeBlock* TbDecodePool[TB_DECODE_BLOCKS];

// Extents a side of the table has: 1, or for split tables one per 2^31 bytes.
int tb_extent_count(const TbDescriptor& d, int side);

// Registers the tables found in the directories of path_list (split at ',',
// ';' and ':'; an empty piece is the working directory) after releasing the
// previous registration; the men of the largest table found, 0 for none. A
// null list only releases. Damaged files end the program.
i32 tb_init(const char* path_list);
// One extent of one side in one directory: 1 registered (now or before), 0 no
// such file. Anything else ends the program.
i32 tb_register_file(const char* dir, i32 id, i32 side, i32 extent);
i32 tb_is_registered(i32 id, i32 side);
TbIndexFunction tb_get_index_function(i32 id, i32 side);
// counts: White pawns, knights, bishops, rooks, queens, then Black's. +id the
// table holds the position as on the board, -id with colours reversed, 0 none.
i32 tb_lookup_table_id(const i32 counts[TB_TRIE_LEVELS]);
// Releases the registration, the trie and the decoder (shutdown).
void tb_registry_free();

// Inside the subsystem: the fixed descriptor data, the index layer's tables
// and the trie, built once (again after tb_registry_free).
void tb_descriptors_init();
void tb_descriptors_forget();
// One trie subtree of max men over depth + 1 levels; its offset in the trie.
i32 tb_alloc_count_tree(i32 max, i32 depth);
// The leaf slot of these counts, null when a count exceeds its node's max.
i32* tb_trie_leaf(const i32 counts[TB_TRIE_LEVELS]);
// Writes a diagnostic line to standard output through the front end's printer.
void tb_print_line(const char* text);
