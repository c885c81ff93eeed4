// The book maker's Polyglot side over the input as a Polyglot book. A file of
// a size no 16-byte entry divides, or with keys out of order, is refused;
// any other is walked from the start position, which the walk leaves as it
// found it, with every entry counted and at most one move of the book kept
// for each entry; the records made are sorted and weighed as the book's
// format has it (weight 0 stays 0).
#include <string>
#include <vector>

#include "board/board.h"
#include "bookmaker/bookmaker.h"
#include "tests/fuzz/book_records.h"
#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        fuzz_enter_temp_folder();
        bookmaker_init();
        return true;
    }();
    (void)ready;
    fuzz_write_file("book.bin", data, size);
    bool sorted = true;
    for (std::size_t at = 16; at + 16 <= size && sorted; at += 16)
        for (int i = 0; i < 8; ++i) {
            if (data[at + i] != data[at - 16 + i]) {
                sorted = data[at + i] > data[at - 16 + i];
                break;
            }
        }

    bookmaker_setup(nullptr);
    const u64 start = bookmaker_position_key();
    MoveTally tally;
    BookMakeStats stats;
    std::string error;
    const bool read = bookmaker_read_polyglot({"book.bin"}, BookMakeOptions{}, tally, stats, &error);
    FUZZ_CHECK(read == (size % 16 == 0 && sorted), "%s a book of %zu bytes (%s): %s", read ? "took" : "refused",
               size, sorted ? "sorted" : "out of order", error.c_str());
    if (!read) return 0;
    FUZZ_CHECK(stats.entries_read == size / 16, "%llu entries read of %zu",
               static_cast<unsigned long long>(stats.entries_read), size / 16);
    FUZZ_CHECK(tally.size() + stats.moves_skipped <= stats.entries_read, "%zu moves and %llu skipped of %llu entries",
               tally.size(), static_cast<unsigned long long>(stats.moves_skipped),
               static_cast<unsigned long long>(stats.entries_read));
    FUZZ_CHECK(bookmaker_position_key() == start, "the walk did not come back to the start position");
    const std::string fault = fuzz_position_fault(root_position());
    FUZZ_CHECK(fault.empty(), "board left inconsistent: %s", fault.c_str());

    const std::vector<BookRecord> records = bookmaker_build_records(tally, BookSource::Polyglot, 1, stats);
    fuzz_check_book_records(records);
    return 0;
}
