// Reading tablebase files back through the calculators, and checking a
// table's files position by position against its moves and its symmetries.
#include "tools/tbgen/probe.h"

#include <algorithm>
#include <filesystem>

#include "tablebase/index/index.h"
#include "tools/tbgen/emd.h"
#include "tools/tbgen/engine_probe.h"
#include "tools/tbgen/file_io.h"

namespace {

// Maps a man's type (1 pawn to 6 king, index 0 unused) to the first slot of its kind in the
// calculator's per-colour square list.
constexpr int SLOT_OF_TYPE[7] = {0, TB_SLOT_PAWN, TB_SLOT_KNIGHT, TB_SLOT_BISHOP, TB_SLOT_ROOK, TB_SLOT_QUEEN,
                                 TB_SLOT_KING};
// Letters for building table names; the kings are added separately as "k".
constexpr char LETTER[7] = {' ', 'p', 'n', 'b', 'r', 'q', 'k'};

// An 8-bit entry as our plies.
u16 entry_value(i8 b) {
    if (b == 0) return GEN_DRAW;
    if (b == 127) return GEN_BROKEN;
    // A byte of 127 - n is a mate in n moves, which is 2n - 1 plies: 100 gives 53.
    if (b > 0) return static_cast<u16>(2 * (127 - b) - 1);
    // -128 and -127 hold the two distances the ranges cannot reach: mate in 127 (253 plies) and
    // mated in 126 (252).
    if (b == -128) return 2 * 127 - 1;
    if (b == -127) return 2 * 126;
    // Other negatives are mated in b + 126 moves, twice that in plies: -100 gives 52, and -126
    // gives 0, mated now.
    return static_cast<u16>(2 * (b + 126));
}

// A child's value seen one ply earlier, from the mover's side; draw and no-result pass through
// unchanged.
u16 through(u16 child) { return child == GEN_DRAW || child == GEN_BROKEN ? child : static_cast<u16>(child + 1); }

long rank_of(u16 v) {
    // Orders values for the mover. Wins rank above the draw's 0, and shorter wins rank higher (3
    // plies gives 99997, 5 gives 99995). Losses rank below 0, and longer losses rank higher (10
    // plies gives -99990, 2 gives -99998).
    if (gen_is_win(v)) return 100000 - v;
    if (gen_is_loss(v)) return -100000 + v;
    return 0;
}

// The position after a move, with the men it has left.
void child_men(const GenMen& men, const GenMove& m, const GenPos& child, GenMen* out_men, GenPos* out) {
    *out_men = GenMen{};
    *out = GenPos{};
    for (int i = 0; i < men.count; ++i) {
        // The captured man leaves, and the men after it move down one place, so the lists stay
        // packed.
        if (i == m.captured) continue;
        const int k = out_men->count++;
        out_men->colour[static_cast<size_t>(k)] = men.colour[i];
        out_men->type[static_cast<size_t>(k)] = i == m.man && m.promotion ? m.promotion : men.type[i];
        // The squares come from the child position, which still numbers the men as the parent
        // does.
        out->sq[static_cast<size_t>(k)] = child.sq[static_cast<size_t>(i)];
    }
    int pawns[2] = {0, 0};
    // Places 0 and 1 are skipped, as probe skips them for table letters; en passant can only arise
    // while both colours keep a pawn.
    for (int i = 2; i < out_men->count; ++i) pawns[out_men->colour[static_cast<size_t>(i)]] += out_men->type[static_cast<size_t>(i)] == PAWN;
    out_men->en_passant = pawns[WHITE] && pawns[BLACK];
    out->side = child.side;
    out->ep = child.ep;
}

// The eight symmetries of the board (0 the identity), as square maps.
u8 transform(int g, u8 s) {
    // Bit 4 swaps file and rank, then bit 1 mirrors files and bit 2 mirrors ranks: g 5 takes
    // square 1 to 8, then to 15.
    if (g & 4) s = static_cast<u8>((s & 7) * 8 + (s >> 3));
    if (g & 1) s ^= 7;
    if (g & 2) s ^= 56;
    return s;
}

}  // namespace

const GenFiles::Side& GenFiles::side(int id, int s) {
    // Each table side is looked for once. loaded is set before reading, so a missing or broken
    // file is not tried again. std::map keeps references returned earlier valid.
    Side& side = sides_[{id, s}];
    if (side.loaded) return side;
    side.loaded = true;
    auto broken = [&](const std::string& path, const std::string& why) -> const Side& {
        side.bytes.clear();
        // Only the first reason is kept; the side stays empty, which probe reports as GEN_BROKEN.
        if (error_.empty()) error_ = path + ": " + why;
        return side;
    };
    for (const std::string& dir : dirs_) {
        const std::string plain =
            dir + "/" + std::string(TB_TABLE_NAMES[static_cast<size_t>(id)]) + (s ? ".nbb" : ".nbw");
        const std::string packed_path = plain + ".emd";
        std::error_code ec;
        std::string why;
        // Folders are searched in order, and within one folder the plain file wins over its .emd
        // form.
        if (std::filesystem::exists(plain, ec)) {
            if (!gen_read_file(plain, &side.bytes, &why)) return broken(plain, why);
            return side;
        }
        if (!std::filesystem::exists(packed_path, ec)) continue;
        std::vector<u8> packed;
        if (!gen_read_file(packed_path, &packed, &why) || !emd_decode(packed, &side.bytes, &why))
            return broken(packed_path, why);
        return side;
    }
    return side;
}

u16 GenFiles::probe(const GenMen& men, const GenPos& pos) {
    std::string letters[2];
    for (int i = 2; i < men.count; ++i) letters[men.colour[i]] += LETTER[men.type[i]];
    if (letters[WHITE].empty() && letters[BLACK].empty()) return GEN_DRAW;
    // Sorts strongest first, so white men p, r, q give "qrp".
    auto stronger = [](char a, char b) { return std::string("pnbrq").find(a) > std::string("pnbrq").find(b); };
    for (std::string& l : letters) std::sort(l.begin(), l.end(), stronger);
    int invert = 0, id = tb_index_table_id("k" + letters[WHITE] + "k" + letters[BLACK]);
    // Not found under this colouring, so the material may exist only with the colours swapped.
    if (id < 0) {
        invert = 1;
        id = tb_index_table_id("k" + letters[BLACK] + "k" + letters[WHITE]);
    }
    if (id < 0) return GEN_BROKEN;
    // Colours reversed: the Black men play White in the table, and the
    // calculator turns the ranks itself.
    u32 lists[2][16] = {};
    int next[2][7] = {};
    for (int i = 0; i < men.count; ++i) {
        const int c = men.colour[i] ^ invert, type = men.type[i];
        // Men of one type fill consecutive slots from the type's first slot, in the order they
        // appear in men.
        lists[c][SLOT_OF_TYPE[type] + next[c][type]++] = pos.sq[static_cast<size_t>(i)];
    }
    const int table_side = pos.side ^ invert;
    // A table with the same men on both sides has only its White-to-move file, as gen_write_table
    // writes it.
    const bool symmetric = gen_symmetric_table(std::string(TB_TABLE_NAMES[static_cast<size_t>(id)]));
    tb_index_init();
    const TbIndexFunction index_of = tb_index_calculator(id, table_side);
    if (!index_of) return GEN_BROKEN;
    const u64 index = index_of(lists[WHITE], lists[BLACK], pos.ep ? pos.ep : TB_NO_EP, invert);
    const Side& file = side(id, symmetric ? 0 : table_side);
    // Also catches a side whose file was not found, since its bytes are empty.
    if (index >= file.bytes.size()) return GEN_BROKEN;
    return entry_value(static_cast<i8>(file.bytes[index]));
}

GenCheckStats gen_check_files(GenFiles& files, const GenTable& t, u64 sample, const GenEngineProbe* engine) {
    GenCheckStats st;
    auto fault = [&](const std::string& what, const GenPos& pos) {
        // Every fault is counted, but only the first is described.
        if (!st.faults++) st.first = what + ": " + gen_fen(t, pos);
    };
    // The engine's value of a position (of our men or reversed ones) against ours.
    auto engine_disagrees = [&](const GenMen& men, const GenPos& pos, u16 v) {
        if (!engine) return false;
        const u16 e = engine->probe(men, pos);
        if (gen_engine_agrees(e, v)) return false;
        GenTable shape;
        shape.men = men;
        fault("the engine's probe gives " + std::to_string(e) + " for " + gen_fen(shape, pos) + ", ours " +
                  std::to_string(v),
              pos);
        return true;
    };
    GenMove moves[128];
    GenPos children[128];
    auto check = [&](const GenPos& pos) {
        ++st.positions;
        const u16 v = files.probe(t.men, pos);
        if (v == GEN_BROKEN) return fault("no value", pos);
        const int count = gen_moves(t.men, pos, moves, children);
        // With no moves, the mover is mated now (0 plies) when in check, else stalemated. With
        // moves, best starts as GEN_BROKEN so the first move always replaces it.
        u16 best = count ? GEN_BROKEN : gen_in_check(t.men, pos, pos.side) ? u16{0} : GEN_DRAW;
        for (int k = 0; k < count; ++k) {
            GenMen men;
            GenPos child;
            child_men(t.men, moves[k], children[k], &men, &child);
            // Captures and promotions change the material, so probe reads the child from another
            // table's files.
            const u16 after = through(files.probe(men, child));
            if (after == GEN_BROKEN) return fault("a move to a position without value", pos);
            if (best == GEN_BROKEN || rank_of(after) > rank_of(best)) best = after;
        }
        // The stored value must equal the best move's value exactly, distance included.
        if (best != v) return fault("value " + std::to_string(v) + " but its best move gives " + std::to_string(best), pos);
        if (engine_disagrees(t.men, pos, v)) return;
        // With pawns, only the file mirror (g 1) keeps the game the same; without pawns, all seven
        // non-identity symmetries are tried.
        for (int g = 1; g < (t.pawns ? 2 : 8); ++g) {
            GenPos image = pos;
            for (u8& s : image.sq) s = transform(g, s);
            if (image.ep) image.ep = transform(g, image.ep);
            if (files.probe(t.men, image) != v) return fault("a mirror image of another value", pos);
            if (engine_disagrees(t.men, image, v)) return;
        }
        GenMen reversed = t.men;
        GenPos image = pos;
        // Swapping every colour, mirroring the ranks and changing the mover gives the same game,
        // so the value must match; probe may then find the table under its other colouring.
        for (int i = 0; i < t.men.count; ++i) reversed.colour[static_cast<size_t>(i)] ^= 1;
        for (u8& s : image.sq) s ^= 56;
        if (image.ep) image.ep ^= 56;
        image.side ^= 1;
        if (files.probe(reversed, image) != v) return fault("the colour-reversed image of another value", pos);
        engine_disagrees(reversed, image, v);
    };
    GenPos pos;
    if (sample) {
        // Xorshift with a fixed seed, so a sampled run repeats the same positions.
        u32 x = 2463534242u;
        // Only checked positions count, and one drawn board can add several ep versions, so the
        // total can pass sample slightly.
        while (st.positions < sample) {
            for (int i = 0; i < t.men.count; ++i) {
                x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                pos.sq[static_cast<size_t>(i)] = static_cast<u8>(x % 64);
            }
            pos.side = static_cast<u8>(x >> 16 & 1);
            pos.ep = 0;
            if (gen_legal(t.men, pos)) check(pos);
            for (int i = 2; i < t.men.count; ++i) {
                if (t.men.type[i] != PAWN || t.men.colour[i] == pos.side) continue;
                GenPos ep = pos;
                // The ep square lies behind a pawn of the side that just moved: with White to
                // move, it is one rank above a black pawn. gen_legal drops squares that cannot
                // arise.
                ep.ep = static_cast<u8>(pos.sq[static_cast<size_t>(i)] + (pos.side == WHITE ? 8 : -8));
                if (gen_legal(t.men, ep)) check(ep);
            }
        }
        return st;
    }
    // Covers every assignment of squares at 6 bits a man: 4 men give 2^24 codes per side. Boards
    // with shared squares are among them, and gen_legal rejects those.
    const u64 total = u64{1} << (6 * t.men.count);
    for (int side = 0; side < 2; ++side)
        for (u64 code = 0; code < total; ++code) {
            for (int i = 0; i < t.men.count; ++i)
                pos.sq[static_cast<size_t>(i)] = static_cast<u8>(code >> (6 * i) & 63);
            pos.side = static_cast<u8>(side);
            pos.ep = 0;
            if (gen_legal(t.men, pos)) check(pos);
            for (int i = 2; i < t.men.count; ++i) {
                if (t.men.type[i] != PAWN || t.men.colour[i] == side) continue;
                GenPos ep = pos;
                ep.ep = static_cast<u8>(pos.sq[static_cast<size_t>(i)] + (side == WHITE ? 8 : -8));
                if (gen_legal(t.men, ep)) check(ep);
            }
        }
    return st;
}
