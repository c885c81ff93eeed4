// The fixed part of the tablebase descriptors (flags by table), the
// descriptors themselves, and the material trie that leads from the men
// counts of a position to its table.
#include <cstring>
#include <string_view>

#include "tablebase/registry.h"
#include "tablebase/tablebase.h"

// Indexed by table id. Id 0 stands for no table: it gets no index function and no entries, and
// tb_lookup_table_id answers 0 when it finds nothing.
std::array<TbDescriptor, TB_TABLE_COUNT> TbDescriptors{};
// When set, tb_print_line hands its text here instead of writing to stdout.
TbPrintFunction TbPrintHook = nullptr;

namespace {

// Both sides have the same men: only the White-to-move file exists.
constexpr std::array<std::string_view, 19> SYMMETRIC_TABLES = {
    "knkn",   "kbkb",   "krkr",   "kqkq",   "knnknn", "kbbkbb", "krrkrr", "kqqkqq", "kbnkbn", "krnkrn",
    "krbkrb", "kqnkqn", "kqbkqb", "kqrkqr", "kppkpp", "knpknp", "kbpkbp", "krpkrp", "kqpkqp",
};
// Two bytes per entry.
constexpr std::array<std::string_view, 64> WIDE_TABLES = {
    "krnknn", "krnkbb", "krbknn", "kqnkrr", "krnkbn", "kppkpp", "knpkpp", "knnkpp", "knnknp", "kbpkpp",
    "kbpknp", "kbpknn", "kbnkpp", "kbnknp", "kbbknp", "krpkpp", "krpknp", "krpknn", "krpkbp", "krpkbn",
    "krpkbb", "krnkpp", "krnknp", "krnkbp", "krbkpp", "krbknp", "krrkpp", "krrknp", "kqpkpp", "kqpkrb",
    "kqpkrr", "kqpkqp", "kqnkpp", "kqnkqp", "kqbkqp", "kqrkqp", "kpppkp", "knppkp", "kbppkp", "kbnpkp",
    "kbbpkp", "krppkp", "krnpkp", "krbpkp", "krrpkp", "kqppkp", "kqnpkp", "kqbpkp", "kbppkr", "kbnpkr",
    "kbbpkr", "kpppkq", "knppkq", "kbppkq", "kbnpkq", "kbbpkq", "krppkq", "krnpkq", "krbpkq", "krrpkq",
    "kqppkq", "kqnpkq", "kqbpkq", "kqrpkq",
};
// Each side's file cut into extents of 2^31 bytes.
constexpr std::array<std::string_view, 153> SPLIT_TABLES = {
    "krnkbn", "krbkbn", "kqnkrn", "kqnkrb", "kqbkrn", "kqbkrb", "knpkpp", "knpknp", "knnknp", "kbpkpp",
    "kbpknp", "kbpknn", "kbpkbp", "kbnkpp", "kbnknp", "kbnkbp", "kbbknp", "kbbkbp", "krpkpp", "krpknp",
    "krpknn", "krpkbp", "krpkbn", "krpkbb", "krpkrp", "krnkpp", "krnknp", "krnkbp", "krnkrp", "krbkpp",
    "krbknp", "krbkbp", "krbkrp", "krrknp", "krrkbp", "krrkrp", "kqpkpp", "kqpknp", "kqpknn", "kqpkbp",
    "kqpkbn", "kqpkbb", "kqpkrp", "kqpkrn", "kqpkrb", "kqpkrr", "kqpkqp", "kqnkpp", "kqnknp", "kqnkbp",
    "kqnkrp", "kqnkqp", "kqbkpp", "kqbknp", "kqbkbp", "kqbkrp", "kqbkqp", "kqrkpp", "kqrknp", "kqrkbp",
    "kqrkrp", "kqrkqp", "kqqknp", "kqqkbp", "kqqkrp", "kqqkqp", "kqbnkq", "knppkp", "knnpkp", "kbppkp",
    "kbnpkp", "kbnnkp", "kbbpkp", "kbbnkp", "krppkp", "krnpkp", "krnnkp", "krbpkp", "krbnkp", "krbbkp",
    "krrpkp", "krrnkp", "krrbkp", "kqppkp", "kqnpkp", "kqnnkp", "kqbpkp", "kqbnkp", "kqbbkp", "kqrpkp",
    "kqrnkp", "kqrbkp", "kqrrkp", "kqqpkp", "kqqnkp", "kqqbkp", "kqqrkp", "knppkn", "knnpkn", "kbppkn",
    "kbnpkn", "kbbpkn", "krppkn", "krnpkn", "krbpkn", "krrpkn", "kqppkn", "kqnpkn", "kqbpkn", "kqrpkn",
    "kqqpkn", "knppkb", "knnpkb", "kbppkb", "kbnpkb", "kbbpkb", "krppkb", "krnpkb", "krbpkb", "krrpkb",
    "kqppkb", "kqnpkb", "kqbpkb", "kqrpkb", "kqqpkb", "knppkr", "knnpkr", "kbppkr", "kbnpkr", "kbbpkr",
    "krppkr", "krnpkr", "krbpkr", "krrpkr", "kqppkr", "kqnpkr", "kqbpkr", "kqrpkr", "kqqpkr", "knppkq",
    "knnpkq", "kbppkq", "kbnpkq", "kbbpkq", "krppkq", "krnpkq", "krbpkq", "krrpkq", "kqppkq", "kqnpkq",
    "kqbpkq", "kqrpkq", "kqqpkq",
};

// A linear scan that runs at compile time; it is used only while building TABLE_FLAGS.
template <std::size_t N>
constexpr bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
    for (std::string_view n : list)
        if (n == name) return true;
    return false;
}

// A name may sit in more than one list and then gets every matching flag. For example, "krnkbn" is
// in both the wide and the split lists, so it gets TB_FLAG_WIDE | TB_FLAG_SPLIT. Id 0 is not
// looked up by name and gets only the symmetric flag.
constexpr std::array<u32, TB_TABLE_COUNT> make_table_flags() {
    std::array<u32, TB_TABLE_COUNT> flags{};
    flags[0] = TB_FLAG_SYMMETRIC;
    for (int id = 1; id < TB_TABLE_COUNT; ++id) {
        std::string_view name = TB_TABLE_NAMES[id];
        if (listed(SYMMETRIC_TABLES, name)) flags[id] |= TB_FLAG_SYMMETRIC;
        if (listed(WIDE_TABLES, name)) flags[id] |= TB_FLAG_WIDE;
        if (listed(SPLIT_TABLES, name)) flags[id] |= TB_FLAG_SPLIT;
    }
    return flags;
}
constexpr auto TABLE_FLAGS = make_table_flags();

// Starts at id 1 so that the symmetric flag set on id 0 does not count against the list sizes
// checked below.
constexpr int count_flag(u32 flag) {
    int n = 0;
    for (int id = 1; id < TB_TABLE_COUNT; ++id) n += (TABLE_FLAGS[id] & flag) != 0;
    return n;
}
// Every listed name is a table.
static_assert(count_flag(TB_FLAG_SYMMETRIC) == 19 && count_flag(TB_FLAG_WIDE) == 64 &&
              count_flag(TB_FLAG_SPLIT) == 153);
static_assert(TABLE_FLAGS[8] == TB_FLAG_SYMMETRIC && TABLE_FLAGS[6] == 0 &&
              TABLE_FLAGS[146] == TB_FLAG_SYMMETRIC);

// The trie as one array of nodes: a node is its max followed by max + 1
// slots, each the offset of a child node or, on the last level, a table id.
constexpr u32 trie_node_words(i32 max, i32 depth) {
    // Counts exactly what tb_alloc_count_tree lays out: max + 2 words for the node, then one child
    // per slot i, with max - i men left for it. For example, max 1 and depth 1 give 3 + (1 + 2) +
    // (0 + 2) = 8 words.
    u32 words = static_cast<u32>(max) + 2;
    if (depth > 0)
        for (i32 i = 0; i <= max; ++i) words += trie_node_words(max - i, depth - 1);
    return words;
}
constexpr u32 TRIE_WORDS = trie_node_words(TB_TRIE_MEN, TB_TRIE_LEVELS - 1);

// Every slot is zero until tb_descriptors_init builds it, and leaves stay zero (no table) until
// something stores an id through tb_trie_leaf.
std::array<i32, TRIE_WORDS> TbMaterialTrie{};
// The next free word of TbMaterialTrie; it is reset to 0 before each build, so the root always
// lands at offset 0.
u32 TrieUsed = 0;
bool TablesBuilt = false;

}  // namespace

// Bytes are the entry count times 1, or 2 for wide tables, and one is added after the division,
// capped at TB_MAX_EXTENTS. For example, 1.5 extents' worth of bytes gives 1 + 1 = 2 extents.
int tb_extent_count(const TbDescriptor& d, int side) {
    if (!(d.flags & TB_FLAG_SPLIT)) return 1;
    u64 bytes = d.entries[side] * ((d.flags & TB_FLAG_WIDE) ? 2 : 1);
    u64 n = bytes / TB_EXTENT_BYTES + 1;
    return n < TB_MAX_EXTENTS ? static_cast<int>(n) : TB_MAX_EXTENTS;
}

// Lays nodes out depth-first from TrieUsed. On the last level each slot is set to 0; on the others
// it holds the offset of the child that the recursion returns.
i32 tb_alloc_count_tree(i32 max, i32 depth) {
    i32 node = static_cast<i32>(TrieUsed);
    TrieUsed += static_cast<u32>(max) + 2;
    TbMaterialTrie[node] = max;
    for (i32 i = 0; i <= max; ++i)
        TbMaterialTrie[node + 1 + i] = depth == 0 ? 0 : tb_alloc_count_tree(max - i, depth - 1);
    return node;
}

// Runs only once until tb_descriptors_forget clears TablesBuilt. tb_index_init comes first because
// the index calculators and entry counts below rely on it. The trie is wiped and rebuilt each
// time, so any ids stored in its leaves are lost.
void tb_descriptors_init() {
    if (TablesBuilt) return;
    tb_index_init();
    for (int id = 0; id < TB_TABLE_COUNT; ++id) {
        TbDescriptor& d = TbDescriptors[id];
        d.id = id;
        d.flags = TABLE_FLAGS[id];
        std::string_view name = TB_TABLE_NAMES[id];
        std::memset(d.name, 0, sizeof d.name);
        std::memcpy(d.name, name.data(), name.size());
        for (int side = 0; side < 2; ++side) {
            d.index_function[side] = id == 0 ? nullptr : tb_index_calculator(id, side);
            d.entries[side] = id == 0 ? 0 : tb_index_entry_count(id, side);
        }
    }
    TbMaterialTrie.fill(0);
    TrieUsed = 0;
    tb_alloc_count_tree(TB_TRIE_MEN, TB_TRIE_LEVELS - 1);
    TablesBuilt = true;
}

// Returns null before the trie is built, or when a count is negative or larger than the men still
// left at that level. The result is a writable leaf slot, so a caller can also store a table id
// through it.
i32* tb_trie_leaf(const i32 counts[TB_TRIE_LEVELS]) {
    if (!TablesBuilt) return nullptr;
    i32 node = 0;
    for (int level = 0;; ++level) {
        i32 c = counts[level];
        if (c < 0 || c > TbMaterialTrie[node]) return nullptr;
        i32* slot = &TbMaterialTrie[node + 1 + c];
        if (level == TB_TRIE_LEVELS - 1) return slot;
        node = *slot;
    }
}

// 0 when the counts lead to no leaf, or to a leaf that no table id has been stored in.
i32 tb_lookup_table_id(const i32 counts[TB_TRIE_LEVELS]) {
    const i32* leaf = tb_trie_leaf(counts);
    return leaf == nullptr ? 0 : *leaf;
}

TbIndexFunction tb_get_index_function(i32 id, i32 side) { return TbDescriptors[id].index_function[side]; }

void tb_descriptors_forget() { TablesBuilt = false; }

// The flush sends each line out at once rather than leaving it in stdout's buffer.
void tb_print_line(const char* text) {
    if (TbPrintHook != nullptr) {
        TbPrintHook(text);
        return;
    }
    std::fputs(text, stdout);
    std::fflush(stdout);
}
