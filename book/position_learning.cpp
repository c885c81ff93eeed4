// The position-learning file: learned root entries of the transposition table
// kept across runs. Read into the table whenever a table is made, merged and
// written back when something new was learned.
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "board/board.h"
#include "book/book.h"
#include "search/settings.h"
#include "search/hash.h"
#include "search/history.h"

LearnRecord LearnArray[LEARN_MAX_RECORDS];
u32 LearnCount = 0;

namespace {

// tolvan-mp writes its file big-endian, tolvan-sp little-endian, whatever
// the machine.
constexpr bool LEARN_BIG_ENDIAN = MULTI_PROCESSOR;
// Records read per fread.
constexpr int LEARN_READ_BATCH = 20;

u32 get_word(const u8* p, int bytes) {
    u32 v = 0;
    for (int i = 0; i < bytes; ++i) {
        int shift = 8 * (LEARN_BIG_ENDIAN ? bytes - 1 - i : i);
        v |= static_cast<u32>(p[i]) << shift;
    }
    return v;
}
void put_word(u8* p, u32 v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        int shift = 8 * (LEARN_BIG_ENDIAN ? bytes - 1 - i : i);
        p[i] = static_cast<u8>(v >> shift);
    }
}

// Reads the file's records into LearnArray and returns their number: at most
// LEARN_MAX_RECORDS, only whole records, nothing unless the magic matches.
// With store, each record is also put into the transposition table.
u32 read_learn_file(bool store) {
    FILE* f = fopen(LEARN_FILE_NAME, "rb");
    if (f == nullptr) return 0;
    u32 count = 0;
    u8 head[LEARN_HEADER_BYTES];
    if (fseeko(f, 0, SEEK_END) == 0) {
        const i64 size = ftello(f);
        const i64 whole = size >= LEARN_HEADER_BYTES ? (size - LEARN_HEADER_BYTES) / LEARN_RECORD_BYTES : 0;
        const u32 limit = static_cast<u32>(std::min<i64>(whole, LEARN_MAX_RECORDS));
        if (fseeko(f, 0, SEEK_SET) == 0 && fread(head, sizeof head, 1, f) == 1 &&
            get_word(head, 4) == LEARN_FILE_MAGIC) {
            // Stands for the record's position in hash_store: only the key is read.
            Position key_holder{};
            store = store && HashSizeKb != 0;
            u8 bytes[LEARN_READ_BATCH * LEARN_RECORD_BYTES];
            while (count < limit) {
                const u32 want = std::min<u32>(LEARN_READ_BATCH, limit - count);
                const std::size_t got = fread(bytes, LEARN_RECORD_BYTES, want, f);
                for (std::size_t i = 0; i < got; ++i) {
                    const LearnRecord r = learn_decode_record(bytes + i * LEARN_RECORD_BYTES);
                    LearnArray[count++] = r;
                    if (!store) continue;
                    key_holder.key_a = r.key_a;
                    key_holder.key_b = r.key_b;
                    const u32 flags = r.flags & (0xffu | TT_FLAG_LEARNED);
                    const i32 depth = (r.flags >> TT_DEPTH_SHIFT) & TT_DEPTH_MASK;
                    const int side = (r.flags & LEARN_FLAG_SIDE) ? BLACK : WHITE;
                    hash_store(key_holder, side, flags, r.score, r.priority, depth, 1, r.move);
                }
                if (got < want) break;
            }
        }
    }
    fclose(f);
    return count;
}

// Replaces the learning file: the records go to a temporary file in the same
// folder, which is renamed over the old file only once it is complete.
void write_learn_file() {
    char temporary[256];
    int length = std::snprintf(temporary, sizeof temporary, "%s.tmp", LEARN_FILE_NAME);
    if (length < 0 || length >= static_cast<int>(sizeof temporary)) return;
    FILE* f = fopen(temporary, "wb");
    if (f == nullptr) return;
    bool ok = true;
    u8 bytes[LEARN_RECORD_BYTES];
    put_word(bytes, LEARN_FILE_MAGIC, 4);
    ok = fwrite(bytes, LEARN_HEADER_BYTES, 1, f) == 1;
    for (u32 i = 0; ok && i < LearnCount; ++i) {
        learn_encode_record(LearnArray[i], bytes);
        ok = fwrite(bytes, LEARN_RECORD_BYTES, 1, f) == 1;
    }
    ok = ok && fflush(f) == 0 && fsync(fileno(f)) == 0;
    ok = fclose(f) == 0 && ok;
    if (!ok || std::rename(temporary, LEARN_FILE_NAME) != 0) std::remove(temporary);
}

}  // namespace

void learn_encode_record(const LearnRecord& r, u8 out[LEARN_RECORD_BYTES]) {
    put_word(out, r.key_a, 4);
    put_word(out + 4, r.key_b, 4);
    put_word(out + 8, r.move, 2);
    put_word(out + 10, static_cast<u16>(r.score), 2);
    put_word(out + 12, r.priority, 2);
    put_word(out + 14, r.flags, 2);
}

LearnRecord learn_decode_record(const u8 in[LEARN_RECORD_BYTES]) {
    return LearnRecord{get_word(in, 4),
                       get_word(in + 4, 4),
                       static_cast<u16>(get_word(in + 8, 2)),
                       static_cast<i16>(static_cast<u16>(get_word(in + 10, 2))),
                       static_cast<u16>(get_word(in + 12, 2)),
                       static_cast<u16>(get_word(in + 14, 2))};
}

void learn_load_positions() {
    LearnCount = read_learn_file(true);
    hash_set_learn_dirty(0);
}

void learn_merge_entry(int side, const TtEntry* entry) {
    const u32 check_b = relaxed_load(entry->check_b), check_a = relaxed_load(entry->check_a);
    const u32 data_lo = relaxed_load(entry->data_lo), data_hi = relaxed_load(entry->data_hi);
    LearnRecord r;
    r.key_a = data_hi ^ check_a;
    r.key_b = data_lo ^ check_b;
    r.move = static_cast<u16>(data_hi);
    r.score = static_cast<i16>(static_cast<i32>(data_lo >> 16) - TT_SCORE_OFFSET);
    r.priority = static_cast<u16>(data_hi >> 16);
    r.flags = static_cast<u16>((data_lo & (0xffu | TT_DEPTH_MASK << TT_DEPTH_SHIFT | TT_FLAG_LEARNED)) |
                               (side ? LEARN_FLAG_SIDE : 0));

    // The same position is replaced in place. Otherwise, when full, the
    // record with the largest priority not below the new one's gives way
    // (the first of equals); priority 0 is never given up.
    i64 victim = -1;
    for (u32 i = 0; i < LearnCount; ++i) {
        LearnRecord& old = LearnArray[i];
        if (old.key_a == r.key_a && old.key_b == r.key_b) {
            old = r;
            return;
        }
        if (old.priority != 0 && old.priority >= r.priority &&
            (victim < 0 || old.priority > LearnArray[victim].priority))
            victim = i;
    }
    if (LearnCount < LEARN_MAX_RECORDS) LearnArray[LearnCount++] = r;
    else if (victim >= 0) LearnArray[victim] = r;
}

void learn_save_positions() {
    // Merge into what the file holds now, not what was loaded.
    LearnCount = read_learn_file(false);
    hash_for_each_learned(learn_merge_entry);
    if (LearnCount != 0) write_learn_file();
    hash_set_learn_dirty(0);
}

void learn_save_if_dirty() {
    if ((OptionFlags & OPTION_POSITION_LEARNING) && LearnDirty) learn_save_positions();
}
