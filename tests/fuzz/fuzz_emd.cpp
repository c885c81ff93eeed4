// Fuzz target: a compressed tablebase file as registration and the chunk
// reader see it, the header checks and then the blocks decoded. The first
// byte picks the mode: odd inputs get their header CRC set right first, so
// that the fuzzer reaches the size fields, code lengths and block decoder.
// Whatever the bytes, a decoded block stays within its plain size; a file our
// compressor wrote (the tbgen-* seeds) decodes to the bytes it was made from.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tablebase/emd.h"
#include "tests/fuzz/harness.h"
#include "tools/tbgen/emd.h"

namespace {

constexpr u32 MAX_BLOCKS_DECODED = 64;
// Bytes behind the largest block that the decoder must leave alone.
constexpr u32 GUARD_BYTES = 64;
constexpr u8 GUARD = 0xa5;

u32 read_be32(const u8* p) {
    return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
}

// The plain bytes of the compressor's file this is, or null.
const std::vector<u8>* compressor_input(const std::vector<u8>& file) {
    static const std::vector<EmdSample> samples = emd_samples();
    for (const EmdSample& s : samples)
        if (s.file == file) return &s.plain;
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    std::vector<u8> file(data + 1, data + size);
    if ((data[0] & 1) && file.size() >= TB_EMD_FIXED_BYTES) {
        u32 h = read_be32(file.data() + 64);
        if (h >= TB_EMD_FIXED_BYTES + 4 && h <= file.size()) {
            u32 crc = tb_crc32_update(file.data(), h - 4, 0);
            for (int i = 0; i < 4; ++i) file[h - 4 + i] = static_cast<u8>(crc >> (24 - 8 * i));
        }
    }
    const std::vector<u8>* plain = compressor_input(file);
    std::FILE* f = fmemopen(file.data(), file.size(), "rb");
    if (f == nullptr) return 0;
    TbDecodeInfo* info = nullptr;
    i32 code = tb_emd_read_header(f, file.size(), &info);
    std::fclose(f);
    if (code != 0) {
        FUZZ_CHECK(info == nullptr, "a refused header (%d) left its record", code);
        FUZZ_CHECK(plain == nullptr, "the compressor's file of %zu bytes refused: %d", file.size(), code);
        return 0;
    }
    if (plain != nullptr) {
        FUZZ_CHECK(info->block_size == TB_CHUNK_SIZE, "the compressor's file has blocks of %u", info->block_size);
        FUZZ_CHECK(tb_emd_plain_bytes(info) == plain->size(), "the compressor's file holds %llu plain bytes, not %zu",
                   static_cast<unsigned long long>(tb_emd_plain_bytes(info)), plain->size());
    }
    if (info->block_size == TB_CHUNK_SIZE) {
        static TbDecodeBlock work;
        static u8 out[TB_CHUNK_SIZE + GUARD_BYTES];
        u32 blocks = info->block_count;
        if (plain == nullptr && blocks > MAX_BLOCKS_DECODED) blocks = MAX_BLOCKS_DECODED;
        for (u32 b = 0; b < blocks; ++b) {
            u64 start = tb_emd_block_start(info, b);
            u64 end = tb_emd_block_start(info, b + 1);
            // The header check promises blocks inside the file, none above a chunk.
            FUZZ_CHECK(end >= start && end <= file.size() && end - start <= TB_CHUNK_SIZE,
                       "block %u at %llu..%llu of a file of %zu bytes", b, static_cast<unsigned long long>(start),
                       static_cast<unsigned long long>(end), file.size());
            std::memcpy(work.input, file.data() + start, end - start);
            const u32 plain_size = tb_emd_plain_size(info, b);
            std::memset(out, GUARD, sizeof out);
            i32 decoded = tb_emd_decode_block(info, &work, static_cast<u32>(end - start), out, plain_size);
            // Refused or not, nothing is written past the block.
            for (u32 i = plain_size; i < sizeof out; ++i)
                FUZZ_CHECK(out[i] == GUARD, "block %u of %u plain bytes wrote byte %u", b, plain_size, i);
            if (plain == nullptr) continue;
            FUZZ_CHECK(decoded != 0, "block %u of the compressor's file refused", b);
            const u64 at = u64{b} * TB_CHUNK_SIZE;
            FUZZ_CHECK(at + plain_size <= plain->size() && std::memcmp(out, plain->data() + at, plain_size) == 0,
                       "block %u of the compressor's file decodes to other bytes", b);
        }
    }
    tb_emd_free(info);
    return 0;
}
