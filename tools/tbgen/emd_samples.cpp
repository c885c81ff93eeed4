// Small compressed files built token by token, so that between them they use
// every feature a decoder must handle: stored and coded blocks, all length
// codes up to 17 extra bits, overlapping matches, matches cut at the block's
// end, codes longer than the 13-bit lookup, a lone symbol, an empty code, and
// eight stored blocks in a row.
#include <algorithm>

#include "tools/tbgen/emd.h"

namespace {

// Distances of the hand-made samples: short ones for overlaps, the largest a
// block allows, and strides of the table layouts.
constexpr EmdDistances SAMPLE_DISTANCES = {1,  2,   3,   4,   5,   7,   8,    12,   16,   24,   31,   32,
                                           61, 62,  64,  100, 128, 255, 256, 1000, 1891, 3782, 4096, 8191};

// A block under construction: each token is applied at once, so a match can
// only be asked for when its distance reaches back into the block.
struct Builder {
    EmdBlock block;

    u32 size() const { return static_cast<u32>(block.plain.size()); }
    void literal(u32 value) {
        const u8 byte = static_cast<u8>(value);
        block.tokens.push_back({false, 0, byte});
        block.plain.push_back(byte);
    }
    // Cut at limit like the decoder does.
    void match(int slot, u32 length, u32 limit = EMD_BLOCK_SIZE) {
        block.tokens.push_back({true, static_cast<u8>(slot), length});
        const u32 d = SAMPLE_DISTANCES[static_cast<size_t>(slot)];
        for (u32 i = 0; i < length && size() < limit; ++i) {
            const u8 byte = block.plain[size() - d];  // a copy: push_back may move the bytes
            block.plain.push_back(byte);
        }
    }
};

int slot_of(u32 distance) {
    return static_cast<int>(std::find(SAMPLE_DISTANCES.begin(), SAMPLE_DISTANCES.end(), distance) -
                            SAMPLE_DISTANCES.begin());
}

std::vector<u8> noise(u32 size, u32 seed) {
    std::vector<u8> out(size);
    for (u8& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<u8>(seed >> 16);
    }
    return out;
}

EmdBlock stored(std::vector<u8> plain) {
    EmdBlock b;
    b.plain = std::move(plain);
    b.stored = true;
    return b;
}

// Every distance slot with the fifteen direct lengths, overlaps, lengths with
// 1 to 10 extra bits, and a last match with 17 extra bits cut at the end.
EmdBlock match_block() {
    Builder b;
    for (u32 i = 0; i < 64; ++i) b.literal(i * 7 % 256);
    b.match(slot_of(64), 20);  // reaches back to the block's first byte
    b.match(slot_of(1), 200);  // overlapping: a run
    b.literal(9);
    b.match(slot_of(3), 50);  // overlapping: a repeated triple
    b.match(slot_of(2), 31);
    for (int round = 0; b.size() < 4000; ++round)
        for (int slot = 0; slot < EMD_DISTANCES; ++slot) {
            if (SAMPLE_DISTANCES[static_cast<size_t>(slot)] > b.size()) continue;
            b.match(slot, static_cast<u32>((slot + round) % 15 + 1));
            b.literal(static_cast<u32>(slot * 11 + round));
        }
    // Each extra-bit count k from 1 to 10 with the extra bits clear, up to 8
    // with all of them set.
    for (u32 k = 1; k <= 10; ++k) {
        b.match(slot_of(7), 14 + (1u << k));
        b.literal(k);
        if (k <= 8) b.match(slot_of(100), 14 + (2u << k) - 1);
    }
    while (b.size() < 8191) b.literal(b.size() % 251);
    b.match(slot_of(8191), 14 + (1u << 17) + 12345);  // 17 extra bits, cut to one byte
    return b.block;
}

// Literal counts where each exceeds the sum of all but the last before it
// (1, 1, 1, 3, 4, 7, 11, ...) make the Huffman tree a chain: codes of up to
// 17 bits, beyond the decoder's 13-bit first lookup.
EmdBlock long_code_block() {
    Builder b;
    std::vector<u32> counts = {1, 1, 1};
    while (counts.size() < 18) {
        u32 sum = 1;
        for (size_t i = 0; i + 1 < counts.size(); ++i) sum += counts[i];
        counts.push_back(sum);
    }
    // The closing match is the third symbol of count 1.
    for (u32 i = 1; i < counts.size(); ++i)
        for (u32 k = 0; k < counts[i]; ++k) b.literal(100 + i);
    b.match(slot_of(1), EMD_BLOCK_SIZE - b.size());
    return b.block;
}

// A short last block whose final match runs past its end.
EmdBlock short_last_block(u32 size) {
    Builder b;
    for (u32 i = 0; i < 40; ++i) b.literal(i * 13 % 256);
    while (b.size() + 100 < size) {
        b.match(slot_of(31), 30);
        b.literal(b.size() % 7);
    }
    b.match(slot_of(2), 600, size);
    return b.block;
}

EmdBlock zero_block(u32 size) {
    Builder b;
    for (u32 i = 0; i < size; ++i) b.literal(0);
    return b.block;
}

std::vector<u8> joined(const std::vector<EmdBlock>& blocks) {
    std::vector<u8> out;
    for (const EmdBlock& b : blocks) out.insert(out.end(), b.plain.begin(), b.plain.end());
    return out;
}

void add(std::vector<EmdSample>& samples, const char* name, const std::vector<EmdBlock>& blocks) {
    EmdSample s;
    s.name = name;
    std::string error;
    if (emd_write_blocks(blocks, SAMPLE_DISTANCES, &s.file, &error)) {
        s.plain = joined(blocks);
        samples.push_back(std::move(s));
    }
}

}  // namespace

std::vector<EmdSample> emd_samples() {
    std::vector<EmdSample> samples;
    add(samples, "features", {match_block(), stored(noise(EMD_BLOCK_SIZE, 1)), short_last_block(1000)});
    // A file of its own: the many symbols of the others keep codes short.
    add(samples, "long-codes", {long_code_block()});
    // One literal is the whole code: decoded without reading a bit.
    add(samples, "one-symbol", {zero_block(EMD_BLOCK_SIZE), zero_block(100)});
    // Nothing coded: the code lengths are the single "all zero" bit.
    add(samples, "stored", {stored(noise(EMD_BLOCK_SIZE, 2)), stored(noise(EMD_BLOCK_SIZE, 3)), stored(noise(10, 4))});
    // Twenty stored blocks: block starts 65536 bytes and more apart within one
    // group of sixteen.
    std::vector<EmdBlock> run;
    for (u32 i = 0; i < 20; ++i) run.push_back(stored(noise(EMD_BLOCK_SIZE, 10 + i)));
    run.push_back(short_last_block(500));
    add(samples, "stored-run", run);
    // The compressor's own parse of data shaped like a table: runs, strides
    // and noise.
    EmdSample parsed;
    parsed.name = "parsed";
    for (u32 i = 0; i < 3 * EMD_BLOCK_SIZE + 777; ++i)
        parsed.plain.push_back(static_cast<u8>(i % 61 < 30 ? 0 : (i / 61) % 3 == 0 ? i % 5 : 126 - (i % 61) / 8));
    parsed.file = emd_compress(parsed.plain.data(), parsed.plain.size());
    if (!parsed.file.empty()) samples.push_back(std::move(parsed));
    return samples;
}
