// Registration of tablebase files: the directories of the path list, the
// file names tried for each table side and extent, the size and header
// checks that end the program on a damaged file, and the trie entries.
#include "tablebase/registry.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "platform/fatal.h"
#include "tablebase/cache.h"
#include "tablebase/tablebase.h"

TbDecodeBlock* TbDecodePool[TB_DECODE_BLOCKS] = {};

namespace {

// Set by the first compressed file registered; from then on every
// registration keeps a decoder work area.
bool CompressedSeen = false;

constexpr int NAME_SIZE = TB_PATH_SIZE + 32;
constexpr char EXTENT_LETTERS[TB_MAX_EXTENTS + 1] = "0123456789abcdefgh";
// Tables up to this id (five men) are also looked for as "kqkrnbw.emd".
constexpr int SHORT_NAME_MAX_ID = TB_LAST_FIVE_MEN_ID;
constexpr int DECODE_BLOCK_ERROR_CODE = 226309;

// The names a file of one side and extent may have, in the order tried;
// the first form is the plain file, the others compressed.
enum class NameForm { Plain, Emd, UnderscoreEmd, UnderscoreUnderscore, Joined };

// The name of the given form in out; false when the form does not apply to
// the table or the name does not fit.
bool file_name(char* out, const char* dir, const TbDescriptor& d, int side, int extent, NameForm form) {
    const bool split = (d.flags & TB_FLAG_SPLIT) != 0;
    if ((form == NameForm::UnderscoreEmd || form == NameForm::UnderscoreUnderscore) && split) return false;
    if (form == NameForm::Joined && d.id > SHORT_NAME_MAX_ID) return false;
    std::size_t dir_length = std::strlen(dir);
    const char* slash = dir_length != 0 && dir[dir_length - 1] != '/' ? "/" : "";
    char extent_text[3] = "";
    if (split) {
        extent_text[0] = '.';
        extent_text[1] = EXTENT_LETTERS[extent];
    }
    const char* suffix = side == 0 ? "nbw" : "nbb";
    const char* forms[] = {".%s", ".%s.emd", "_%s.emd", "_%s_emd", "%s.emd"};
    char tail[16];
    std::snprintf(tail, sizeof tail, forms[static_cast<int>(form)], suffix);
    int n = std::snprintf(out, NAME_SIZE, "%s%s%s%s%s", dir, slash, d.name, extent_text, tail);
    return n > 0 && n < NAME_SIZE;
}

// The size of an open file; ends the program when it cannot be had.
u64 file_size_or_exit(std::FILE* f, const char* path) {
    if (fseeko(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        util_fatal_exit("*** Seek in %s failed\n", path);
    }
    off_t size = ftello(f);
    if (size < 0) {
        std::fclose(f);
        util_fatal_exit("*** Seek in %s failed\n", path);
    }
    return static_cast<u64>(size);
}

[[noreturn]] void corrupted_exit(const char* path, u64 a, u64 b, u64 size) {
    char line[NAME_SIZE + 96];
    std::snprintf(line, sizeof line, "*** %s corrupted %llu %llu %llu\n", path,
                  static_cast<unsigned long long>(a), static_cast<unsigned long long>(b),
                  static_cast<unsigned long long>(size));
    tb_print_line(line);
    util_fatal_exit("*** %s corrupted ", path);
}

// A plain file: 8-bit sides below 2^31 entries must hold exactly their
// entries; wide and larger files are not measured.
void check_plain_file(std::FILE* f, const char* path, const TbDescriptor& d, int side) {
    u64 entries = d.entries[side];
    if ((d.flags & TB_FLAG_WIDE) || entries == 0 || entries >= TB_EXTENT_BYTES) return;
    u64 size = file_size_or_exit(f, path);
    if (size != entries) {
        std::fclose(f);
        corrupted_exit(path, entries, entries, size);
    }
}

// A compressed file: its header, block size and plain size. Returns its
// decoding data; every failure ends the program.
TbDecodeInfo* check_compressed_file(std::FILE* f, const char* path, const TbDescriptor& d, int side) {
    u64 size = file_size_or_exit(f, path);
    TbDecodeInfo* info = nullptr;
    i32 code = fseeko(f, 0, SEEK_SET) != 0 ? TB_EMD_SHORT_HEADER : tb_emd_read_header(f, size, &info);
    if (code != 0) {
        std::fclose(f);
        char line[32];
        std::snprintf(line, sizeof line, "%s\n", tb_emd_failure_line(code));
        tb_print_line(line);
        util_fatal_exit2("*** Unable to read %s - %d ", path, code);
    }
    if (info->block_size != TB_CHUNK_SIZE) {
        int block_size = static_cast<int>(info->block_size);
        tb_emd_free(info);
        std::fclose(f);
        util_fatal_exit2("*** %s: Unsupported block size %d\n", path, block_size);
    }
    const bool wide = (d.flags & TB_FLAG_WIDE) != 0;
    u64 plain = tb_emd_plain_bytes(info) / (wide ? 2 : 1);
    u64 entries = d.entries[side];
    if (entries != 0) {
        u64 full = entries;
        u64 rest = entries;
        if (d.flags & TB_FLAG_SPLIT) {
            full = TB_EXTENT_BYTES / (wide ? 2 : 1);
            rest = entries % full;
        }
        if (plain != full && plain != rest) {
            tb_emd_free(info);
            std::fclose(f);
            corrupted_exit(path, full, rest, plain);
        }
    }
    return info;
}

// Counts the men of a table name into trie order: White's between the two
// kings, Black's after the second.
void name_counts(const char* name, i32 counts[TB_TRIE_LEVELS]) {
    for (int i = 0; i < TB_TRIE_LEVELS; ++i) counts[i] = 0;
    int colour = -1;
    for (const char* c = name; *c; ++c) {
        if (*c == 'k') {
            ++colour;
            continue;
        }
        int kind = *c == 'q' ? 4 : *c == 'r' ? 3 : *c == 'b' ? 2 : *c == 'n' ? 1 : 0;
        ++counts[colour * 5 + kind];
    }
}

void enter_material(const char* path, const TbDescriptor& d) {
    i32 counts[TB_TRIE_LEVELS];
    name_counts(d.name, counts);
    i32* leaf = tb_trie_leaf(counts);
    if (leaf == nullptr) util_fatal_exit("*** Unable to register %s\n", path);
    *leaf = d.id;
    if (d.flags & TB_FLAG_SYMMETRIC) return;
    // The same men with colours reversed. kpkp is not symmetric: its leaf is
    // the same and ends up holding -id.
    for (int i = 0; i < 5; ++i) std::swap(counts[i], counts[i + 5]);
    leaf = tb_trie_leaf(counts);
    if (leaf == nullptr) util_fatal_exit("*** Unable to register %s\n", path);
    *leaf = -d.id;
}

// Registers one side of a table in one directory, extent by extent until
// one is missing; true when extent 0 is registered.
bool register_side(const char* dir, int id, int side) {
    const int extents = tb_extent_count(TbDescriptors[id], side);
    int e = 0;
    while (e < extents && tb_register_file(dir, id, side, e)) ++e;
    return e > 0;
}

}  // namespace

i32 tb_register_file(const char* dir, i32 id, i32 side, i32 extent) {
    TbDescriptor& d = TbDescriptors[id];
    const int s = (d.flags & TB_FLAG_SYMMETRIC) ? 0 : side;
    if (d.path[s][extent] != nullptr) return 1;

    char path[NAME_SIZE];
    std::FILE* f = nullptr;
    NameForm form = NameForm::Plain;
    for (NameForm tried : {NameForm::Plain, NameForm::Emd, NameForm::UnderscoreEmd,
                           NameForm::UnderscoreUnderscore, NameForm::Joined}) {
        if (!file_name(path, dir, d, side, extent, tried)) continue;
        f = std::fopen(path, "rb");
        if (f != nullptr) {
            form = tried;
            break;
        }
    }
    if (f == nullptr) return 0;

    TbDecodeInfo* info = nullptr;
    if (form == NameForm::Plain) {
        check_plain_file(f, path, d, s);
    } else {
        info = check_compressed_file(f, path, d, s);
        CompressedSeen = true;
    }
    // The reader opens the file again when it first needs a chunk.
    std::fclose(f);
    enter_material(path, d);

    std::size_t length = std::strlen(path) + 1;
    char* copy = static_cast<char*>(std::malloc(length));
    if (copy == nullptr)
        util_fatal_exit_nomem("info string *** Cannot allocate %d bytes of memory\n",
                              static_cast<int>(length));
    std::memcpy(copy, path, length);
    std::free(d.path[s][extent]);
    d.path[s][extent] = copy;
    if (d.buckets[s] == nullptr) {
        void* memory = std::malloc(sizeof(TbBucketArray));
        if (memory == nullptr)
            util_fatal_exit_nomem("info string *** Cannot allocate %d bytes of memory\n",
                                  static_cast<int>(sizeof(TbBucketArray)));
        d.buckets[s] = ::new (memory) TbBucketArray{};  // empty heads, free locks
    }
    tb_emd_free(d.decode[s][extent]);
    d.decode[s][extent] = info;
    return 1;
}

i32 tb_is_registered(i32 id, i32 side) {
    const TbDescriptor& d = TbDescriptors[id];
    const int s = (d.flags & TB_FLAG_SYMMETRIC) ? 0 : side;
    const int extents = tb_extent_count(d, s);
    // A reading thread may drop a path meanwhile.
    for (int e = 0; e < extents; ++e)
        if (tb_shared_load(d.path[s][e]) != nullptr) return 1;
    return 0;
}

i32 tb_init(const char* path_list) {
    // Step 1: no stream survives a registration.
    tb_close_all_files();
    // Steps 2-3: the index tables and the trie, the first time (not needed
    // only to release).
    if (path_list != nullptr) tb_descriptors_init();
    // Step 4: release the previous registration. The trie keeps its ids;
    // whether a table's files are present is asked of its paths. The cache's
    // entries belong to the bucket arrays released here, so it is emptied.
    tb_cache_empty();
    for (int id = 1; id < TB_TABLE_COUNT; ++id) {
        TbDescriptor& d = TbDescriptors[id];
        for (int side = 0; side < 2; ++side) {
            std::free(d.buckets[side]);
            d.buckets[side] = nullptr;
            for (int e = 0; e < TB_MAX_EXTENTS; ++e) {
                std::free(d.path[side][e]);
                d.path[side][e] = nullptr;
                tb_emd_free(d.decode[side][e]);
                d.decode[side][e] = nullptr;
#ifdef TOLVAN_MP
                std::free(d.dropped_path[side][e]);
                d.dropped_path[side][e] = nullptr;
#endif
            }
        }
    }
    for (TbDecodeBlock*& block : TbDecodePool) {
        std::free(block);
        block = nullptr;
    }
    // No search runs: every lock is free (each is held only inside a read).
    assert(TbLruLock.is_free() && TbDecoderLock.is_free());
    if (path_list == nullptr) return 0;

    // Step 6: each directory runs to the next ',', ';' or ':' or the end.
    int largest = 0;
    const char* piece = path_list;
    for (;;) {
        std::size_t length = std::strcspn(piece, ",;:");
        if (length < TB_PATH_SIZE) {
            char dir[TB_PATH_SIZE];
            std::memcpy(dir, piece, length);
            dir[length] = 0;
            for (int id = 1; id < TB_TABLE_COUNT; ++id) {
                if (register_side(dir, id, 0)) largest = id;
                if (!(TbDescriptors[id].flags & TB_FLAG_SYMMETRIC) && register_side(dir, id, 1)) largest = id;
            }
        }
        if (piece[length] == 0) break;
        piece += length + 1;
    }

    // Step 7: the decoders' work areas, one for each thread that may probe.
    if (CompressedSeen)
        for (TbDecodeBlock*& block : TbDecodePool) {
            if (block != nullptr) continue;
            block = static_cast<TbDecodeBlock*>(std::calloc(1, sizeof(TbDecodeBlock)));
            if (block == nullptr)
                util_fatal_exit_nomem("*** Cannot allocate decode block: error code %d\n",
                                      DECODE_BLOCK_ERROR_CODE);
        }
    // Step 8: men of the largest table (ids grow with the men).
    return largest > TB_LAST_FIVE_MEN_ID    ? 6
           : largest > TB_LAST_FOUR_MEN_ID  ? 5
           : largest > TB_LAST_THREE_MEN_ID ? 4
           : largest >= 1                   ? 3
                                            : 0;
}

void tb_registry_free() {
    tb_init(nullptr);
    tb_descriptors_forget();
}
