// The material table against the classes, corrections and cannot-win bits it
// is meant to hold, reached through real material signatures; and the phase.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "board/board.h"
#include "eval/eval.h"

namespace {

// Signature of a material written as "K" then P (any number), N, B, R, Q.
u32 signature(const std::string& text) {
    u32 sig = 0;
    for (char c : text.substr(1)) {
        int type = c == 'P' ? PAWN : c == 'N' ? KNIGHT : c == 'B' ? BISHOP : c == 'R' ? ROOK : QUEEN;
        sig += SIGNATURE_INCREMENT[type];
    }
    return sig;
}

u8 entry(const std::string& row, const std::string& column) {
    return MATERIAL_TABLE[material_class(signature(row)) * 128 + material_class(signature(column))];
}

constexpr u8 SPECIAL = MATERIAL_SPECIAL;
constexpr u8 ROW = MATERIAL_SIDE_CANNOT_WIN;
constexpr u8 COL = MATERIAL_OPPONENT_CANNOT_WIN;

struct Case {
    const char* row;
    const char* column;
    u8 expected;  // the entry as written; the exchanged pair is checked too
};

u8 exchanged(u8 e) {
    u8 bits = static_cast<u8>(((e & ROW) ? COL : 0) | ((e & COL) ? ROW : 0));
    u8 low = (e & SPECIAL) ? static_cast<u8>(e & 31) : static_cast<u8>(32 - (e & 31));
    return static_cast<u8>((e & SPECIAL) | bits | low);
}

void check_cases(const Case* cases, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(entry(c.row, c.column), c.expected) << c.row << "-" << c.column;
        EXPECT_EQ(entry(c.column, c.row), exchanged(c.expected)) << c.column << "-" << c.row;
    }
}

TEST(MaterialTable, SpecialClasses) {
    static const Case cases[] = {
        {"KP", "KBP", SPECIAL | 1},           {"KPP", "KBPPPPP", SPECIAL | 1},
        {"KPPPPPPPP", "KBPP", SPECIAL | 1},  {"KQ", "KP", SPECIAL | 2 | COL},
        {"KRP", "KR", SPECIAL | 3 | COL},     {"KRPP", "KR", SPECIAL | 4 | COL},
        {"K", "KNP", SPECIAL | 16},           {"K", "KNNP", SPECIAL | 16},
        {"K", "KR", SPECIAL | 16},            {"K", "KQ", SPECIAL | 16},
        {"K", "KNBPPP", SPECIAL | 16},        {"K", "KRRPP", SPECIAL | 16},
        {"K", "KBP", SPECIAL | 17 | ROW},     {"K", "KBPPPPPP", SPECIAL | 17 | ROW},
        {"K", "KPP", SPECIAL | 18},           {"K", "KPPPPP", SPECIAL | 18},
        {"KP", "KP", SPECIAL | 18},           {"KPPP", "KPP", SPECIAL | 18},
        {"K", "KP", SPECIAL | 19 | ROW},
        {"K", "KNN", SPECIAL | 20 | ROW | COL},  {"KN", "KN", SPECIAL | 20 | ROW | COL},
        {"KN", "KB", SPECIAL | 20 | ROW | COL},  {"KN", "KNN", SPECIAL | 20 | ROW | COL},
        {"KB", "KB", SPECIAL | 20 | ROW | COL},  {"KB", "KNN", SPECIAL | 20 | ROW | COL},
        {"KNN", "KB", SPECIAL | 20 | ROW | COL},
        {"K", "K", SPECIAL | 21 | ROW | COL},    {"K", "KN", SPECIAL | 21 | ROW | COL},
        {"K", "KB", SPECIAL | 21 | ROW | COL},
    };
    check_cases(cases, std::size(cases));
}

TEST(MaterialTable, SpecialClassesAreComplete) {
    // How often each special class occurs in the whole table: a bare king
    // against 27 piece classes with 4 pawn counts, less the six named
    // exceptions, both ways; pawns against pawns 9 pairs plus K-KPP, K-KPPP.
    int count[32] = {};
    for (u8 e : MATERIAL_TABLE)
        if (e & SPECIAL) ++count[e & 31];
    EXPECT_EQ(count[1], 18);
    EXPECT_EQ(count[2], 2);
    EXPECT_EQ(count[3], 2);
    EXPECT_EQ(count[4], 2);
    EXPECT_EQ(count[16], 2 * (27 * 4 - 6));
    EXPECT_EQ(count[17], 6);
    EXPECT_EQ(count[18], 9 + 4);
    EXPECT_EQ(count[19], 2);
    EXPECT_EQ(count[20], 10);
    EXPECT_EQ(count[21], 5);
    int others = 0;
    for (int c = 0; c < 32; ++c)
        if (c != 1 && c != 2 && c != 3 && c != 4 && (c < 16 || c > 21)) others += count[c];
    EXPECT_EQ(others, 0);
}

// Correction v * 32 - 512 as an entry's low bits.
constexpr u8 v(int correction) { return static_cast<u8>(correction / 32 + 16); }

TEST(MaterialTable, ImbalanceCorrectionsAndCannotWin) {
    static const Case cases[] = {
        {"KNN", "KP", v(-480) | ROW},
        {"KNN", "KPP", v(-384) | ROW},
        {"KQB", "KQ", v(-320) | ROW | COL},
        {"KQ", "KR", v(-288) | COL},
        {"KNBN", "KNB", v(-288) | ROW | COL},  // three minors against KNB
        {"KRNBB", "KRNB", v(-288) | ROW | COL},
        {"KN", "KP", v(-256) | ROW},
        {"KR", "KB", v(-192) | ROW | COL},
        {"KN", "KRPPPPP", v(-160)},
        {"KQ", "KRN", v(-160) | ROW | COL},
        {"KBB", "KN", v(-128)},
        {"KRB", "KNB", v(-96) | COL},
        {"KRR", "KQN", v(-64) | COL},  // two majors against KQN
        {"KQR", "KQB", v(-64) | COL},
        {"KRPP", "KRP", v(-32)},
        {"KQN", "KQPP", v(-32) | ROW},
        {"KQN", "KQPPPP", v(0) | ROW},
        {"KNP", "KB", v(-96) | ROW | COL},
        {"KNB", "KQ", v(64) | ROW},
    };
    check_cases(cases, std::size(cases));
    EXPECT_EQ(material_correction(entry("KNN", "KP")), -480);
    EXPECT_EQ(material_correction(entry("KP", "KNN")), 480);
}

TEST(MaterialTable, UnlistedPairsHoldNoCorrection) {
    static const Case cases[] = {
        {"KR", "KR", 16},      {"KQ", "KQ", 16},      {"KRPPP", "KR", 16},
        {"KRN", "KRN", 16},    {"KPPPP", "KBB", 16},  {"KRPPP", "KRP", 16},
        {"KRR", "KQ", 16},     {"KNN", "KNN", 16},    {"KBPP", "KBP", 16},
    };
    check_cases(cases, std::size(cases));
    // Piece classes 4, 12, 20 and 28 never occur; their rows and columns hold 16.
    for (int pc : {4, 12, 20, 28})
        for (int pawns = 0; pawns < 4; ++pawns) {
            int cls = pc << 2 | pawns;
            for (int other = 0; other < 128; ++other) {
                EXPECT_EQ(MATERIAL_TABLE[cls * 128 + other], 16);
                EXPECT_EQ(MATERIAL_TABLE[other * 128 + cls], 16);
            }
        }
}

TEST(MaterialTable, WholeTableIsAntisymmetric) {
    for (int a = 0; a < 128; ++a)
        for (int b = 0; b < 128; ++b) {
            u8 e = MATERIAL_TABLE[a * 128 + b];
            ASSERT_EQ(MATERIAL_TABLE[b * 128 + a], exchanged(e)) << a << " " << b;
            if (!(e & SPECIAL)) {
                ASSERT_NE(e & 31, 0);  // corrections stay in -480..480
            }
        }
}

TEST(MaterialTable, ClassIndexes) {
    EXPECT_EQ(material_class(signature("K")), 0);
    EXPECT_EQ(material_class(signature("KPPPPPPPP")), 3);
    EXPECT_EQ(material_class(signature("KRNB")), (8 + 3) << 2);
    EXPECT_EQ(material_class(signature("KNNN")), 7 << 2);
    EXPECT_EQ(material_class(signature("KBBN")), 7 << 2);
    EXPECT_EQ(material_class(signature("KRQ")), 24 << 2);
    EXPECT_EQ(material_class(signature("KQN")), 17 << 2);
    // A capture leaves the signature less one unit of the captured type.
    EXPECT_EQ(material_class(signature("KRN") - SIGNATURE_TYPE_UNIT[KNIGHT]), material_class(signature("KR")));
    EXPECT_EQ(material_class(signature("KPP") - SIGNATURE_TYPE_UNIT[PAWN]), 1);
}

// --- phase -----------------------------------------------------------------

struct PhaseFixture : ::testing::Test {
    std::unique_ptr<Position> pos = std::make_unique<Position>();
    void set(const std::string& white, const std::string& black) {
        for (int side = 0; side < 2; ++side) {
            const std::string& text = side == WHITE ? white : black;
            pos->material_signature[side] = signature(text);
            int m = 0;
            for (char c : text.substr(1))
                m += PIECE_VALUES[c == 'P' ? PAWN : c == 'N' ? KNIGHT : c == 'B' ? BISHOP : c == 'R' ? ROOK : QUEEN];
            pos->material[side] = m;
        }
        eval_update_phase(pos.get());
    }
    // Material fields set directly: only the sums matter for the phase.
    void set_sums(int white, int black) {
        pos->material_signature[WHITE] = signature("KQ");
        pos->material_signature[BLACK] = signature("KR");
        pos->material[WHITE] = white;
        pos->material[BLACK] = black;
        eval_phase_cache_clear(pos.get());
        eval_update_phase(pos.get());
    }
};

TEST_F(PhaseFixture, StartPosition) {
    set("KRNBQBNRPPPPPPPP", "KRNBQBNRPPPPPPPP");
    EXPECT_EQ(pos->material_signature[WHITE], 0x6a80720u);
    EXPECT_EQ(pos->phase, 16);
    EXPECT_EQ(pos->trade_term, 0);
    EXPECT_EQ(pos->non_pawn_difference, 0);
    EXPECT_EQ(pos->phase_half, 8);
    EXPECT_EQ(pos->inverse_phase, 1);
    EXPECT_EQ(pos->inverse_phase_half, 0);
}

TEST_F(PhaseFixture, PhaseBoundaries) {
    struct { int sum, phase; } cases[] = {
        {0, 1}, {2604, 1}, {2605, 1}, {2626, 2}, {4546, 7}, {8001, 15}, {8002, 16}, {9000, 16}};
    for (auto c : cases) {
        set_sums(c.sum, 0);
        EXPECT_EQ(pos->phase, c.phase) << c.sum;
        EXPECT_EQ(pos->inverse_phase, 17 - c.phase);
        EXPECT_EQ(pos->inverse_phase_quarter, (17 - c.phase) >> 2);
        EXPECT_EQ(pos->inverse_phase_eighth, (17 - c.phase) >> 3);
    }
}

TEST_F(PhaseFixture, TradeTerm) {
    // A knight up with seven pawns each: k = 5, 5 * 416 * 256 / (416 + 4208).
    set("KNPPPPPPP", "KPPPPPPP");
    EXPECT_EQ(pos->trade_term, 115);
    EXPECT_EQ(pos->non_pawn_difference, 416);
    set("KPPPPPPP", "KNPPPPPPP");
    EXPECT_EQ(pos->trade_term, -115);  // truncated toward zero
    // The side ahead in pieces counts its own pawns: three here.
    set("KRPPP", "KNPPPPPP");
    EXPECT_EQ(pos->trade_term, 3 * 224 * 256 / (1056 + 4208));
}

TEST_F(PhaseFixture, KeyedBySignatureNotTotals) {
    // A rook and a pawn against six pawns, then the other way round: the same
    // totals, other pieces.
    set("KRP", "KPPPPPP");
    EXPECT_EQ(pos->non_pawn_difference, 640);
    EXPECT_GT(pos->trade_term, 0);
    set("KPPPPPP", "KRP");
    EXPECT_EQ(pos->non_pawn_difference, -640);
    EXPECT_LT(pos->trade_term, 0);
}

TEST_F(PhaseFixture, ZeroedPositionIsComputed) {
    // Two bare kings in a fresh record: the empty key must not match.
    eval_update_phase(pos.get());
    EXPECT_EQ(pos->phase, 1);
    EXPECT_EQ(pos->inverse_phase, 16);
}

}  // namespace
