// The calculators in their descriptor slots, with the entry counts, through
// the real registration, chunk cache and probe: plain files of the full size
// (sparse, split into extents past 2^31 bytes where the table is split) whose
// entry at index i holds a value hashed from i, one table of each family,
// probed from positions whose index is known, with both sides to move and
// with the colours as the board has them or reversed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "board/board.h"
#include "tests/tablebase/tb_fixture.h"
#include "tests/tablebase/tb_lists.h"
#include "tests/tablebase/tb_sample.h"

namespace {

u64 mix(u64 i) {
    u64 z = i + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The value stored at index i: an 8-bit file holds -126..126 (never 127,
// which reads as unknown), a wide file a mate within 500 moves either way or
// a draw.
i16 stored_value(u64 index, bool wide) {
    const u64 h = mix(index);
    if (!wide) return static_cast<i16>(static_cast<int>(h % 253) - 126);
    const int n = static_cast<int>((h >> 8) % 500) + 1;
    return h % 3 == 0 ? 0 : h % 3 == 1 ? static_cast<i16>(32767 - n) : static_cast<i16>(-32766 + n);
}

// What the probe reports for a stored value: moves to mate, negative when
// the side to move is mated.
i32 expected_score(i16 stored, bool wide) {
    if (stored == 0) return 0;
    const i32 value = wide ? stored : stored > 0 ? stored + 32640 : stored - 32640;
    return value > 0 ? 32767 - value : -32766 - value;
}

constexpr u64 CHUNK_BYTES = 8192;
// Files this small are written whole.
constexpr u64 WHOLE_FILE_BYTES = u64{4} << 20;

// One side's file: the chunks the probes will read get their values, the
// rest stays a hole of zeros.
struct SideFile {
    u64 entries = 0;
    std::set<u64> chunks;
};

class IndexProbe : public TbFiles {
protected:
    std::map<std::pair<int, int>, SideFile> files;  // [id, file side]
    struct Probe {
        std::string fen;
        int id, side;  // the file read
        u64 index;
    };
    std::vector<Probe> probes;

    static bool flag(int id, u32 f) { return (TbDescriptors[id].flags & f) != 0; }

    // The position p of the table held by id, to be read at index.
    void expect_read(int id, const TbPosition& p, u64 index, bool reversed) {
        const int file_side = flag(id, TB_FLAG_SYMMETRIC) ? 0 : p.side;
        SideFile& f = files[{id, file_side}];
        f.entries = tb_index_entry_count(id, file_side);
        ASSERT_LT(index, f.entries) << TB_TABLE_NAMES[id];
        f.chunks.insert(index * (flag(id, TB_FLAG_WIDE) ? 2 : 1) / CHUNK_BYTES);
        probes.push_back({fen_of(p, reversed), id, file_side, index});
    }

    // The board as FEN: as the table holds it, or with colours reversed
    // (ranks flipped, sides exchanged).
    static std::string fen_of(const TbPosition& p, bool reversed) {
        char board[64];
        std::memset(board, 0, sizeof board);
        const u32 flip = reversed ? 56 : 0;
        for (int c = 0; c < 2; ++c) {
            const bool white = (c == 0) != reversed;
            board[p.lists[c][15] ^ flip] = white ? 'K' : 'k';
            for (int t = 0; t < TB_TYPES; ++t)
                for (int j = 0; j < p.count[c][t]; ++j)
                    board[tbp_square(p, c, t, j) ^ flip] = white ? "PNBRQ"[t] : "pnbrq"[t];
        }
        std::string fen;
        for (int rank = 7; rank >= 0; --rank) {
            int empty = 0;
            for (int file = 0; file < 8; ++file) {
                char piece = board[rank * 8 + file];
                if (!piece) {
                    ++empty;
                    continue;
                }
                if (empty) fen += static_cast<char>('0' + empty);
                empty = 0;
                fen += piece;
            }
            if (empty) fen += static_cast<char>('0' + empty);
            if (rank) fen += '/';
        }
        fen += (p.side == 0) != reversed ? " w - " : " b - ";
        if (p.ep == TB_NO_EP) {
            fen += "-";
        } else {
            const u32 ep = p.ep ^ flip;
            fen += static_cast<char>('a' + tb_file(ep));
            fen += static_cast<char>('1' + tb_rank(ep));
        }
        return fen + " 0 1";
    }

    // Each side's file at its full size, as one file or as extents of 2^31
    // bytes; the chunks to be read filled with their entries' values.
    void write_files() {
        for (auto& [key, f] : files) {
            const int id = key.first, side = key.second;
            const bool wide = flag(id, TB_FLAG_WIDE), split = flag(id, TB_FLAG_SPLIT);
            const u64 bytes = f.entries * (wide ? 2 : 1);
            const int extents = tb_extent_count(TbDescriptors[id], side);
            std::vector<int> fds;
            for (int e = 0; e < extents; ++e) {
                std::string name(TB_TABLE_NAMES[id]);
                if (split) name += std::string(".") + "0123456789abcdefgh"[e];
                name += side ? ".nbb" : ".nbw";
                int fd = open(at(name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
                ASSERT_GE(fd, 0) << name;
                u64 size = split ? std::min(TB_EXTENT_BYTES, bytes - e * TB_EXTENT_BYTES) : bytes;
                ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0) << name;
                fds.push_back(fd);
            }
            if (bytes <= WHOLE_FILE_BYTES)
                for (u64 c = 0; c * CHUNK_BYTES < bytes; ++c) f.chunks.insert(c);
            std::vector<u8> chunk(CHUNK_BYTES);
            for (u64 c : f.chunks) {
                const u64 first = c * CHUNK_BYTES, n = std::min(CHUNK_BYTES, bytes - first);
                for (u64 b = 0; b < n; b += wide ? 2 : 1) {
                    const u64 index = (first + b) / (wide ? 2 : 1);
                    const u16 v = static_cast<u16>(stored_value(index, wide));
                    chunk[b] = static_cast<u8>(v);
                    if (wide) chunk[b + 1] = static_cast<u8>(v >> 8);
                }
                const std::size_t e = split ? first / TB_EXTENT_BYTES : 0;
                const u64 at_byte = split ? first % TB_EXTENT_BYTES : first;
                ASSERT_EQ(pwrite(fds[e], chunk.data(), n, static_cast<off_t>(at_byte)), static_cast<ssize_t>(n));
            }
            for (int fd : fds) close(fd);
        }
    }

    void probe_all() {
        for (int pass = 0; pass < 2; ++pass)  // the second pass from the cache
            for (const Probe& p : probes) {
                char text[128];
                std::snprintf(text, sizeof text, "%s", p.fen.c_str());
                ASSERT_TRUE(fen_parse(text)) << p.fen;
                Position& pos = root_position();
                i32 score = 99999;
                const bool wide = flag(p.id, TB_FLAG_WIDE);
                ASSERT_EQ(tb_probe_position(&pos, static_cast<i32>(pos.side_to_move), &score), 1)
                    << TB_TABLE_NAMES[p.id] << " " << p.fen;
                EXPECT_EQ(score, expected_score(stored_value(p.index, wide), wide))
                    << TB_TABLE_NAMES[p.id] << " " << p.fen << " index " << p.index;
            }
    }
};

struct Known {
    const char* table;
    int side;
    const char* white;
    const char* black;
    const char* ep;
    u64 index;
};

TEST_F(IndexProbe, EveryFamilyReadsItsEntriesThroughTheProbe) {
    // Positions whose index the numbering gives, one or more per family.
    const Known known[] = {
        {"kbnk", 1, "Kb1 Bc2 Nd3", "Kg7", "", 891551},
        {"kpkp", 0, "Ke1 Pe5", "Ke8 Pd5", "", 494044},
        {"kpkp", 0, "Ke1 Pe5", "Ke8 Pd5", "d6", 3841424},
        {"kppkp", 0, "Ka1 Pd5 Pg2", "Kh8 Pe5", "e6", 83143304},
        {"kppkp", 0, "Ka1 Pd5 Pg2", "Kh8 Pe5", "", 2803818},
        {"kqrkbn", 0, "Ka1 Qd4 Rh2", "Kc1 Be5 Ng6", "", 4214529},
        {"kqrkbn", 0, "Kb2 Qd4 Rh2", "Ka6 Be5 Ng6", "", 2402529196},
        {"knpknp", 0, "Ka1 Nc3 Pd5", "Kh8 Ng6 Pe5", "e6", 12893192987},
        {"knpknp", 0, "Ka1 Nc3 Pd5", "Kh8 Ng6 Pe5", "", 426558360},
        {"kbnnkn", 0, "Kc2 Bd3 Nb1 Ne2", "Kg7 Nf8", "", 1548242302},
        {"kbnnkn", 1, "Kc2 Bd3 Nb1 Ne2", "Kg7 Nf8", "", 1420840483},
        {"knppkp", 0, "Kb1 Nc3 Pe5 Pg5", "Kh7 Pf5", "f6", 4737139685},
        {"kbnpkp", 1, "Kh1 Bc2 Nf1 Pd4", "Ka8 Pe4", "d3", 13660346011},
    };
    // King and pawn against king and pawn is always read with colours
    // reversed: its material maps to itself reversed.
    const int kpkp = tb_index_table_id("kpkp");
    Rng rng{0xfeed};
    std::set<int> ids;
    for (const Known& k : known) {
        const int id = tb_index_table_id(k.table);
        ids.insert(id);
        TbPosition p = tbp_empty(id, k.side);
        TbLists l = tb_lists(k.white, k.black);
        std::memcpy(p.lists[0], l.white, sizeof l.white);
        std::memcpy(p.lists[1], l.black, sizeof l.black);
        p.ep = *k.ep ? tb_square(k.ep) : TB_NO_EP;
        ASSERT_TRUE(tbp_legal(p)) << k.table;
        expect_read(id, p, k.index, id == kpkp || rng.chance(50));
    }
    // Random positions of these tables, both sides to move; the index the
    // calculator gives must be where the probe reads.
    for (int id : ids) {
        const TbMaterial m = tb_material(TB_TABLE_NAMES[id]);
        const bool ep = m.count[0][TB_TYPE_PAWN] && m.count[1][TB_TYPE_PAWN];
        for (int side = 0; side < 2; ++side)
            for (int n = 0; n < 24; ++n) {
                TbPosition p = tb_random_position(rng, id, side, ep && n % 3 == 0);
                expect_read(id, p, tbp_index(id, p), id == kpkp || rng.chance(50));
            }
    }
    write_files();
    ASSERT_EQ(setup_tables(dir), 1);
    EXPECT_EQ(TbMaxMen, 6);
    for (int id : ids)
        for (int side = 0; side < 2; ++side) EXPECT_EQ(tb_is_registered(id, side), 1) << TB_TABLE_NAMES[id];
    probe_all();
}

}  // namespace
