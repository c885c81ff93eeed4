// tolvan-mp writes its learning file big-endian; its book stays little-endian.
#include <gtest/gtest.h>

#include "book/book.h"

namespace {

TEST(MultiProcessorFiles, LearningFileBigEndianBookLittleEndian) {
    // The byte-order check only applies to the multi-processor build; the assert ends the test
    // otherwise.
    ASSERT_TRUE(MULTI_PROCESSOR);
    EXPECT_STREQ(LEARN_FILE_NAME, "Tolvan11.2MP.lrn");
    LearnRecord r{0x11223344u, 0x55667788u, 0x99aau, -2, 0xbbccu, 0xddeeu};
    u8 bytes[LEARN_RECORD_BYTES];
    learn_encode_record(r, bytes);
    // Each field is written most significant byte first, in declaration order.
    const u8 big[LEARN_RECORD_BYTES] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                        0x99, 0xaa, 0xff, 0xfe, 0xbb, 0xcc, 0xdd, 0xee};
    for (int i = 0; i < LEARN_RECORD_BYTES; ++i) EXPECT_EQ(bytes[i], big[i]) << i;
    // Decoding the encoded bytes must give back the original fields.
    LearnRecord back = learn_decode_record(bytes);
    EXPECT_EQ(back.key_a, r.key_a);
    EXPECT_EQ(back.score, r.score);
    EXPECT_EQ(back.flags, r.flags);

    u8 book[BOOK_RECORD_BYTES];
    // Book records go low byte first: 0x11223344 puts 0x44 at byte 0, and the 16-bit fields start
    // with 0x66 at byte 4 and 0x88 at byte 6.
    book_encode_record(BookRecord{0x11223344u, 0x5566u, 0x7788u}, book);
    EXPECT_EQ(book[0], 0x44);
    EXPECT_EQ(book[4], 0x66);
    EXPECT_EQ(book[6], 0x88);
}

}  // namespace
