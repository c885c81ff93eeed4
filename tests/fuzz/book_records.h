// What every book the book maker writes holds, whatever it read: records
// sorted by key, each learned weight the static one's (4v, 31 at most), no
// won or lost flag.
#pragma once

#include <algorithm>
#include <vector>

#include "book/book.h"
#include "tests/fuzz/harness.h"

inline void fuzz_check_book_records(const std::vector<BookRecord>& records) {
    for (std::size_t i = 0; i < records.size(); ++i) {
        const BookRecord& r = records[i];
        const int v = r.move >> 12;
        FUZZ_CHECK(i == 0 || records[i - 1].key <= r.key, "records out of key order at %zu", i);
        FUZZ_CHECK((r.info & BOOK_INFO_WEIGHT) == std::min(4 * v, 31) && (r.info & 0xe0) == 0,
                   "record %zu: info %#x for value %d", i, r.info, v);
    }
}
