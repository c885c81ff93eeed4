// The position-learning file given as the input bytes: loaded into the
// transposition table, merged with newly learned entries and saved, then
// loaded again. The load takes exactly the whole records after a matching
// magic, at most the cap, as the file holds them; the save writes the magic
// and the records in memory, no more than the cap, loses no record and no
// learned entry while below the cap, writes nothing when there is nothing,
// and reads back as written.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "board/board.h"
#include "book/book.h"
#include "search/hash.h"
#include "tests/fuzz/harness.h"
#include "uci/options.h"

namespace {

// Learned entries added before the save, derived from the file's records.
constexpr u32 NEW_ENTRIES = 6;

u32 le32(const std::uint8_t* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

bool same_record(const LearnRecord& a, const LearnRecord& b) {
    return a.key_a == b.key_a && a.key_b == b.key_b && a.move == b.move && a.score == b.score &&
           a.priority == b.priority && a.flags == b.flags;
}

std::vector<std::uint8_t> read_learn_file() {
    std::vector<std::uint8_t> bytes;
    if (std::FILE* f = std::fopen(LEARN_FILE_NAME, "rb")) {
        std::uint8_t buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

// The records a file of these bytes holds for the reader.
u32 records_held(const std::uint8_t* data, std::size_t size) {
    if (size < LEARN_HEADER_BYTES || le32(data) != LEARN_FILE_MAGIC) return 0;
    return static_cast<u32>(std::min<std::size_t>((size - LEARN_HEADER_BYTES) / LEARN_RECORD_BYTES, LEARN_MAX_RECORDS));
}

void check_loaded(const std::uint8_t* data, std::size_t size, const char* when) {
    const u32 held = records_held(data, size);
    FUZZ_CHECK(LearnCount == held, "%s: %u records loaded, the file holds %u", when, LearnCount, held);
    for (u32 i = 0; i < LearnCount; ++i)
        FUZZ_CHECK(same_record(LearnArray[i], learn_decode_record(data + LEARN_HEADER_BYTES + i * LEARN_RECORD_BYTES)),
                   "%s: record %u differs from the file's", when, i);
    FUZZ_CHECK(LearnDirty == 0, "%s: still marked as having news", when);
}

// The keys of a file's records, sorted, as key A << 32 | key B.
std::vector<u64> file_keys(const std::vector<std::uint8_t>& file) {
    std::vector<u64> keys;
    for (std::size_t at = LEARN_HEADER_BYTES; at + LEARN_RECORD_BYTES <= file.size(); at += LEARN_RECORD_BYTES)
        keys.push_back(static_cast<u64>(le32(&file[at])) << 32 | le32(&file[at + 4]));
    std::sort(keys.begin(), keys.end());
    return keys;
}

bool has_key(const std::vector<u64>& keys, u32 key_a, u32 key_b) {
    return std::binary_search(keys.begin(), keys.end(), static_cast<u64>(key_a) << 32 | key_b);
}

struct Key {
    u32 a, b;
};

// Keys of the learned entries of both tables.
std::vector<Key> learned_keys() {
    std::vector<Key> keys;
    for (int side = 0; side < 2; ++side)
        for (u32 i = 0; i < TransTable.entry_count; ++i) {
            const TtEntry& e = TransTable.tables[side][i];
            if (e.data_lo & TT_FLAG_LEARNED) keys.push_back({e.data_hi ^ e.check_a, e.data_lo ^ e.check_b});
        }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_enter_temp_folder();
    fuzz_clear_folder();
    // A small table: merging is a walk of every record for each learned entry.
    fuzz_engine_init(8);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_clear_folder();
    fuzz_write_file(LEARN_FILE_NAME, data, size);
    OptionFlags = OPTION_DEFAULTS;
    hash_clear(1);
    LearnCount = 0;
    learn_load_positions();
    check_loaded(data, size, "load");

    // Newly learned positions: neighbours of the file's first records, with
    // their priorities, so that a full file has to choose what gives way.
    auto holder = std::make_unique<Position>();
    const u32 news = std::min<u32>(LearnCount, NEW_ENTRIES);
    for (u32 i = 0; i < news; ++i) {
        const LearnRecord& r = LearnArray[i];
        holder->key_a = r.key_a ^ 0x9e3779b9u;
        holder->key_b = r.key_b + i;
        hash_store(*holder, i & 1, TT_FLAG_LEARNED | (r.flags & TT_BOUND_MASK), r.score, r.priority,
                   (r.flags >> TT_DEPTH_SHIFT) & TT_DEPTH_MASK, 1, r.move);
        LearnDirty = 1;
    }
    const std::vector<Key> learned = learned_keys();

    learn_save_positions();
    FUZZ_CHECK(LearnDirty == 0, "save: still marked as having news");
    const std::vector<std::uint8_t> file = read_learn_file();
    const u32 before = records_held(data, size);
    if (LearnCount == 0) {
        FUZZ_CHECK(file.size() == size && std::equal(file.begin(), file.end(), data), "save with nothing wrote");
        return 0;
    }
    FUZZ_CHECK(LearnCount <= LEARN_MAX_RECORDS && LearnCount >= before, "save: %u records after %u", LearnCount,
               before);
    FUZZ_CHECK(file.size() == LEARN_HEADER_BYTES + static_cast<std::size_t>(LearnCount) * LEARN_RECORD_BYTES &&
                   le32(file.data()) == LEARN_FILE_MAGIC,
               "saved file of %zu bytes for %u records", file.size(), LearnCount);
    for (u32 i = 0; i < LearnCount; ++i)
        FUZZ_CHECK(same_record(LearnArray[i], learn_decode_record(&file[LEARN_HEADER_BYTES + i * LEARN_RECORD_BYTES])),
                   "saved record %u differs from memory", i);
    // Below the cap nothing has given way.
    if (LearnCount < LEARN_MAX_RECORDS) {
        const std::vector<u64> saved = file_keys(file);
        for (u32 i = 0; i < before; ++i) {
            const std::uint8_t* r = data + LEARN_HEADER_BYTES + i * LEARN_RECORD_BYTES;
            FUZZ_CHECK(has_key(saved, le32(r), le32(r + 4)), "record %u of the file lost", i);
        }
        for (const Key& k : learned)
            FUZZ_CHECK(has_key(saved, k.a, k.b), "learned entry %#x %#x not saved", k.a, k.b);
    }

    // The next run reads what was written.
    hash_clear(1);
    learn_load_positions();
    check_loaded(file.data(), file.size(), "reload");
    return 0;
}
