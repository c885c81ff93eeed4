// Fuzz target: a compressed tablebase file as registration and the chunk
// reader see it, the header checks and then the blocks decoded. The first
// byte picks the mode: odd inputs get their header CRC set right first, so
// that the fuzzer reaches the size fields, code lengths and block decoder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tablebase/emd.h"

namespace {

constexpr u32 MAX_BLOCKS_DECODED = 64;

u32 read_be32(const u8* p) {
    return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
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
    std::FILE* f = fmemopen(file.data(), file.size(), "rb");
    if (f == nullptr) return 0;
    TbDecodeInfo* info = nullptr;
    i32 code = tb_emd_read_header(f, file.size(), &info);
    std::fclose(f);
    if (code != 0) {
        if (info != nullptr) std::abort();
        return 0;
    }
    if (info->block_size == TB_CHUNK_SIZE) {
        static TbDecodeBlock work;
        static u8 out[TB_CHUNK_SIZE];
        u32 blocks = info->block_count < MAX_BLOCKS_DECODED ? info->block_count : MAX_BLOCKS_DECODED;
        for (u32 b = 0; b < blocks; ++b) {
            u64 start = tb_emd_block_start(info, b);
            u64 end = tb_emd_block_start(info, b + 1);
            // The header check promises blocks inside the file, none above a chunk.
            if (end < start || end > file.size() || end - start > TB_CHUNK_SIZE) std::abort();
            std::memcpy(work.input, file.data() + start, end - start);
            tb_emd_decode_block(info, &work, static_cast<u32>(end - start), out, tb_emd_plain_size(info, b));
        }
    }
    tb_emd_free(info);
    return 0;
}
