// The index tables against the numbers their numbering quotes: king pairs,
// enumeration counts, base offsets and totals; and an allocation failure
// while building them ends the program through the fatal exit.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tablebase/index/index.h"
#include "tablebase/index/tables.h"
#include "tests/tablebase/tb_lists.h"

namespace {

// Short names for the piece kinds that index every enumeration, count and offset table below:
// lower-case p is TB_KIND_PAWN_OTHER and upper-case P is TB_KIND_PAWN, two separate rows of each
// table.
constexpr int p = TB_KIND_PAWN_OTHER, P = TB_KIND_PAWN, N = TB_KIND_KNIGHT, B = TB_KIND_BISHOP,
              R = TB_KIND_ROOK, Q = TB_KIND_QUEEN;

// The tables are built once for the whole suite, before any test reads them; every test here reads
// the built globals and none builds them itself.
class IndexTables : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tb_index_init(); }
};

// Turns algebraic text such as "c1" into the square number that indexes the king-pair and
// enumeration tables.
u32 sq(const char* text) { return tb_square(text); }

TEST_F(IndexTables, KingPairsCountAndNumber) {
    int pawnless = 0, pawn = 0;
    for (int a = 0; a < 64; ++a)
        for (int b = 0; b < 64; ++b) {
            // A pair counts when its entry is anything but TB_KING_PAIR_NONE; each ordered (a, b)
            // is visited once, so the totals are how many pairs each numbering keeps.
            pawnless += TB_PAWNLESS_KING_PAIRS[a][b] != TB_KING_PAIR_NONE;
            pawn += TB_PAWN_KING_PAIRS[a][b] != TB_KING_PAIR_NONE;
        }
    EXPECT_EQ(pawnless, 462);
    EXPECT_EQ(pawn, 1806);
    struct Pair {
        const char* first;
        const char* second;
        bool pawns;
        int number;
    };
    // The pair numbers here are the ones the offset checks below use as keys: 227, 513, 59, 109,
    // 1518, 1635, 383 and 397 in the pawn numbering, 232 and 282 in the pawnless one, and 0 for a1
    // c1.
    const Pair pairs[] = {
        {"a1", "c1", false, 0},    {"a1", "h8", true, 59},    {"a3", "g8", true, 513},
        {"a8", "h1", true, 1579},  {"b8", "d1", true, 1635},  {"b2", "g6", false, 232},
        {"c2", "d8", true, 397},   {"d1", "b8", true, 227},   {"c2", "f6", true, 383},
        {"d7", "b1", true, 1518},  {"d1", "d8", true, 229},   {"b1", "h7", true, 109},
        {"c2", "g7", false, 282},
    };
    for (const Pair& x : pairs) {
        // Both tables have the same shape, indexed by the first king's square and then the
        // second's, so one reference serves either.
        const auto& table = x.pawns ? TB_PAWN_KING_PAIRS : TB_PAWNLESS_KING_PAIRS;
        EXPECT_EQ(table[sq(x.first)][sq(x.second)], x.number) << x.first << x.second;
    }
    // Outside the frame or touching.
    EXPECT_EQ(TB_PAWNLESS_KING_PAIRS[sq("b2")][sq("a3")], TB_KING_PAIR_NONE);
    EXPECT_EQ(TB_PAWNLESS_KING_PAIRS[sq("e1")][sq("a8")], TB_KING_PAIR_NONE);
    EXPECT_EQ(TB_PAWN_KING_PAIRS[sq("e4")][sq("a1")], TB_KING_PAIR_NONE);
    // Kings on adjacent squares, as d4 and e5, get no number in the pawn table either.
    EXPECT_EQ(TB_PAWN_KING_PAIRS[sq("d4")][sq("e5")], TB_KING_PAIR_NONE);
}

TEST_F(IndexTables, EnumerationLeavesOutContactChecks) {
    // A knight against c1: c1 itself and a2 b3 d3 e2; the bishop, rook and
    // queen rows leave out their neighbours; a pawn row on rank 8 its two
    // checking squares.
    EXPECT_EQ(TbEnumCount[N][sq("c1")], 59);
    EXPECT_EQ(TbEnumTable[N][sq("c1")][sq("b3")], TB_ENUM_NONE);
    // Queen against c1: 64 - 58 = 6 squares left out, c1 itself and its five neighbours b1, d1,
    // b2, c2 and d2.
    EXPECT_EQ(TbEnumCount[Q][sq("c1")], 58);
    // Bishop against d4: 64 - 59 = 5, d4 and the four diagonal neighbours c3, e3, c5 and e5.
    EXPECT_EQ(TbEnumCount[B][sq("d4")], 59);
    // Rook against the corner h8: 64 - 61 = 3, h8, g8 and h7.
    EXPECT_EQ(TbEnumCount[R][sq("h8")], 61);
    EXPECT_EQ(TbEnumCount[p][sq("e4")], 47);
    // 46 is the 48 of an unreduced pawn row, checked on e1 below, less d7 and f7.
    EXPECT_EQ(TbEnumCount[P][sq("e8")], 46);
    EXPECT_EQ(TbEnumTable[P][sq("e8")][sq("d7")], TB_ENUM_NONE);
    EXPECT_EQ(TbEnumCount[P][sq("e1")], 48);
    // Numbers the worked examples rest on.
    EXPECT_EQ(TbEnumTable[N][sq("g7")][sq("c2")], 10);
    EXPECT_EQ(TbEnumTable[N][sq("g7")][sq("b1")], 1);
    EXPECT_EQ(TbEnumTable[B][sq("g7")][sq("d3")], 19);
    EXPECT_EQ(TbEnumTable[N][sq("g6")][sq("b2")], 9);
    EXPECT_EQ(TbEnumTable[P][sq("g8")][sq("e4")], 20);
    EXPECT_EQ(TbEnumTable[P][sq("g8")][sq("a3")], 8);
    EXPECT_EQ(TbEnumTable[N][sq("h7")][sq("c3")], 18);
    EXPECT_EQ(TbEnumTable[N][sq("d1")][sq("e5")], 31);
}

TEST_F(IndexTables, OffsetsAndTotalsAreTheQuotedOnes) {
    EXPECT_EQ(TbPositionCount1[p], 84012u);
    EXPECT_EQ(TbPositionCount1[P], 81664u);
    EXPECT_EQ(TbPositionCount1[N], 102748u);
    EXPECT_EQ(TbPositionCount1[B], 106500u);
    EXPECT_EQ(TbPositionCount1[R], 105684u);
    EXPECT_EQ(TbPositionCount1[Q], 100212u);
    EXPECT_EQ(TbPawnlessPositionCount1[N], 26282u);
    EXPECT_EQ(TbPawnlessPositionCount1[B], 27243u);
    EXPECT_EQ(TbPawnlessPositionCount1[R], 27036u);
    EXPECT_EQ(TbPawnlessPositionCount1[Q], 25635u);
    EXPECT_EQ(TbPositionCount2[P][P], 1806671u);
    EXPECT_EQ(TbPositionCount2[p][p], 1912372u);
    EXPECT_EQ(TbPositionCount2[N][P], 4648581u);
    EXPECT_EQ(TbPositionCount2[B][N], 6062284u);
    EXPECT_EQ(TbPawnlessPositionCount2[N][N], 735304u);
    EXPECT_EQ(TbPawnlessPositionCount2[B][N], 1550621u);

    EXPECT_EQ(TbPairOffsets1[P][227], 10392u);
    EXPECT_EQ(TbPairOffsets1[P][513], 23225u);
    EXPECT_EQ(TbPairOffsets1[N][59], 3338u);
    EXPECT_EQ(TbPairOffsets1[N][109], 6154u);
    EXPECT_EQ(TbPairOffsets1[N][1518], 86406u);
    EXPECT_EQ(TbPairOffsets1[N][1635], 93055u);
    EXPECT_EQ(TbPairOffsets2[R][P][383], 1017399u);
    EXPECT_EQ(TbPairOffsets2[B][P][397], 1061516u);
    EXPECT_EQ(TbPawnlessPairOffsets1[N][232], 13144u);
    // The three-men pawnless offset for the pair numbered 282 (c2 g7), with kinds B, N, N.
    EXPECT_EQ(TbPawnlessPairOffsets3[B][N][N][282], 26238128u);
    EXPECT_EQ(TbPairOffsets1[P][0], 0u);
    // The first pair of any row starts at 0, as the pawn row for pair 0 above.
    EXPECT_EQ(TbPawnlessPairOffsets2[Q][Q][0], 0u);

    // Three men of the side to move: pawnless, then with pawns (as kind P).
    struct Three {
        // The three kinds of the side to move; pawns chooses which count table the total is read
        // from.
        int k1, k2, k3;
        bool pawns;
        u32 total;
    };
    const Three threes[] = {
        {N, N, N, false, 13486227}, {B, N, N, false, 43406296}, {B, B, N, false, 44983620},
        {B, B, B, false, 15010230}, {R, N, N, false, 43056199}, {R, B, B, false, 46242090},
        {R, R, N, false, 44265261}, {R, R, B, false, 45873720}, {R, R, R, false, 14654106},
        {Q, N, N, false, 40873647}, {Q, B, B, false, 43879680}, {Q, R, R, false, 43177698},
        {Q, Q, N, false, 39840787}, {Q, Q, B, false, 41270973}, {Q, Q, R, false, 40936806},
        {Q, Q, Q, false, 12489057}, {R, B, N, false, 90787360}, {Q, B, N, false, 86166719},
        {Q, R, N, false, 85470663}, {Q, R, B, false, 88558020},
        {P, P, P, true, 26061704},  {N, P, P, true, 102898651}, {N, N, P, true, 130135501},
        {B, P, P, true, 106602156}, {B, N, P, true, 274352986}, {B, B, P, true, 139715040},
        {R, P, P, true, 105758668}, {R, N, P, true, 272153675}, {R, B, P, true, 281991360},
        {R, R, P, true, 137496696}, {Q, P, P, true, 100347222}, {Q, N, P, true, 258294639},
        {Q, B, P, true, 267576632}, {Q, R, P, true, 265427688}, {Q, Q, P, true, 123694264},
        {N, N, N, true, 52729628},  {B, N, N, true, 169710844}, {B, B, N, true, 175872900},
        {B, B, B, true, 58683360},  {R, N, N, true, 168331696}, {R, B, B, true, 180774540},
        {R, R, N, true, 173042664}, {R, R, B, true, 179323020}, {R, R, R, true, 57280104},
        {Q, N, N, true, 159803328}, {Q, B, B, true, 171545220}, {Q, R, R, true, 168779772},
        {Q, Q, N, true, 155755768}, {Q, Q, B, true, 161341500}, {Q, Q, R, true, 160025364},
        {Q, Q, Q, true, 48822000},  {R, B, N, true, 354930000}, {Q, B, N, true, 336876476},
        {Q, R, N, true, 334134732}, {Q, R, B, true, 346191120},
    };
    for (const Three& t : threes) {
        // Pawnless rows list the kinds from queen down; rows with pawns use P for the pawn kind.
        u32 total = t.pawns ? TbPositionCount3[t.k1][t.k2][t.k3] : TbPawnlessPositionCount3[t.k1][t.k2][t.k3];
        EXPECT_EQ(total, t.total) << t.k1 << t.k2 << t.k3 << (t.pawns ? " pawns" : " pawnless");
    }
}

// Reads a whole file into a string; a file that cannot be opened yields an empty string, so the
// comparison below fails rather than throwing.
std::string read_file(const char* name) {
    std::ifstream in(name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts calls to seventh_fails; only the forked child allocates through it, so the parent's count
// stays untouched.
int Allocations = 0;
// Fails the seventh allocation: the first offset table of 1806 pairs, after
// the six enumeration tables.
void* seventh_fails(std::size_t bytes) { return ++Allocations == 7 ? nullptr : std::malloc(bytes); }

TEST_F(IndexTables, AllocationFailureEndsTheProgramWithTheByteCount) {
    // A debug.txt left by an earlier run would otherwise be read as the child's message.
    std::remove("debug.txt");
    // Anything still buffered on stdout would otherwise be written twice, once by each process
    // after the fork.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        // Runs only in the child, so the fatal exit ends the child and not the test runner.
        tb_index_build(seventh_fails);
        // Reached only if tb_index_build returns; 99 differs from the fatal exit code 1, and _exit
        // skips the stdio and atexit cleanup the parent still owns.
        _exit(99);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Asserted first because WEXITSTATUS means nothing unless the child exited normally.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // 7224 bytes is the 1806 pairs of the first offset table at four bytes each.
    EXPECT_EQ(read_file("debug.txt"), "info string *** Cannot allocate 7224 bytes of memory\n");
    std::remove("debug.txt");
    // Both files are removed so nothing the child left in the working directory reaches later
    // tests.
    std::remove(AUTOSAVE_PGN_FILE);
}

}  // namespace
