// The command handler called directly: option settings and their ranges,
// busy answers during a search, number parsing, the "go" parameters and the
// "position" forms with bad FEN text.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "board/board.h"
#include "board/game.h"
#include "book/book.h"
#include "search/hash.h"
#include "search/search.h"
#include "search/settings.h"
#include "search/time.h"
#include "tablebase/tablebase.h"
#include "tests/common/board_check.h"
#include "uci/options.h"
#include "uci/uci.h"

namespace {

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

struct Reply {
    // The handler's return value: the tests below expect 0 for an unknown command, 1 for one it
    // handled or ignored, and 2 for one it refused while a search runs.
    int code;
    std::string output;
};

// The handler takes a writable buffer, so the line is copied into one. snprintf cuts it to
// INPUT_LINE_SIZE - 1 characters and always ends it with a zero. Stdout is captured only around
// the handler call, so the reply holds exactly what that one command printed.
Reply run(const std::string& line) {
    static char buffer[INPUT_LINE_SIZE];
    // The "%s" format keeps any percent sign in the command from being read as a conversion.
    std::snprintf(buffer, sizeof buffer, "%s", line.c_str());
    ::testing::internal::CaptureStdout();
    int code = uci_handle_command(buffer);
    return {code, ::testing::internal::GetCapturedStdout()};
}

// Everything an option can change, for "nothing changed" checks.
struct OptionState {
    // Filled by option_state from OptionFlags, AutoSaveFlags and HashSizeKb, in that order.
    u32 flags, autosave, hash_kb;
    // The first five SearchSettings entries; that array is only compared, not interpreted.
    i32 settings[5];
    u8 multipv;
    i32 elo, rate;
    i32 tb_cache;
    // A copy of TbPathList, so later writes to that array leave a taken snapshot as it was.
    std::string tb_path;
    // Every field takes part. settings is compared element by element and tb_path as a string, so
    // one changed option anywhere makes two snapshots differ.
    bool operator==(const OptionState& o) const {
        return flags == o.flags && autosave == o.autosave && hash_kb == o.hash_kb &&
               std::equal(settings, settings + 5, o.settings) && multipv == o.multipv &&
               elo == o.elo && rate == o.rate && tb_cache == o.tb_cache && tb_path == o.tb_path;
    }
};
OptionState option_state() {
    // The braces leave settings zeroed until the copy below fills it, because aggregate
    // initialisation follows the field order.
    OptionState s{OptionFlags, AutoSaveFlags, HashSizeKb, {}, MultiPvCount, UciElo, StrengthNodeRate,
                  TbCacheBytes, TbPathList};
    std::copy(SearchSettings, SearchSettings + 5, s.settings);
    return s;
}

class Commands : public ::testing::Test {
protected:
    // The globals outlive each test, so every one that a command can change is put back here.
    // OptionsTakeEffect also calls this between its rows.
    void SetUp() override {
        // 2 lets commands through. NothingButUciAndQuitBeforeTheFirstUci sets 0 to see them
        // refused.
        UciState = 2;
        OptionFlags = OPTION_DEFAULTS;
        AutoSaveFlags = 0;
        search_settings_reset();
        MultiPvCount = 1;
        StrengthNodeRate = 0;
        UciElo = 2270;
        UciEloMin = 1250;
        UciEloMax = 2766;
        // Tests set Hash to 2 or 4 MB, so the table is brought back to 1024 KB. A failed resize
        // ends SetUp at once.
        if (HashSizeKb != 1024) {
            ASSERT_EQ(engine_resize_hash(1024), 1024u);
        }
        engine_new_game();
        // Cleared after engine_new_game, so a test can see whether a command raises it again, as
        // "setoption ucinewgame" does.
        NewGameFlag = 0;
        // Emptied so that no position line from an earlier test carries over into this one.
        LastPositionText[0] = 0;
        // With the state idle and no stop requested, commands are not answered as busy;
        // BusyDuringASearch sets the opposite.
        SearchState = SEARCH_STATE_IDLE;
        search_set_stop(0);
    }
    void TearDown() override {
        SearchState = SEARCH_STATE_IDLE;
        search_set_stop(0);
        OptionFlags = OPTION_DEFAULTS;
        search_settings_reset();
        StrengthNodeRate = 0;
        MultiPvCount = 1;
        // SetUp does not touch the tablebase cache and path, which OptionsTakeEffect changes, so
        // they are set here to fixed values.
        TbCacheBytes = 1048576;
        std::snprintf(TbPathList, sizeof TbPathList, "/tbs");
        engine_free_tables(0);
    }
};

TEST_F(Commands, OptionsTakeEffect) {
    struct Case {
        const char* line;
        std::function<bool()> holds;
    };
    // Each check reads where the handler stores the option. Playing Style sits in bits 8–9 of
    // OptionFlags, Book Style in bits 5–7 and Selectivity in bits 12–14. Hash and NalimovCache are
    // given in megabytes: 2 becomes 2048 KB and 256 becomes 256 × 1048576 bytes. Forward Pruning
    // 15 is stored as 240, and Threat Depth 7 is stored as -7. The two draw-value rows fit a
    // factor of -1.28: 128 gives -163.84, truncated to -163, and -50 gives 64. UCI_Elo leaves the
    // node rate at 0 while the strength limit is off.
    const Case cases[] = {
        {"setoption name Playing Style value Aggressive", [] { return (OptionFlags >> 8 & 3) == 1; }},
        {"setoption name Book Style value Wild", [] { return (OptionFlags >> 5 & 7) == 1; }},
        {"setoption name Selectivity value 3", [] { return (OptionFlags >> 12 & 7) == 3; }},
        {"setoption name Steady Search value true", [] { return (OptionFlags & OPTION_STEADY_SEARCH) != 0; }},
        {"setoption name Futility value false", [] { return (OptionFlags & OPTION_FUTILITY) == 0; }},
        {"setoption name Forward Pruning value 15", [] { return SearchSettings[2] == 240; }},
        // Score units, truncated toward zero.
        {"setoption name Tolvan Draw Value value 128", [] { return SearchSettings[4] == -163; }},
        {"setoption name Tolvan Draw Value value -50", [] { return SearchSettings[4] == 64; }},
        {"setoption name Retain Hash value false", [] { return (OptionFlags & OPTION_RETAIN_HASH) == 0; }},
        {"setoption name Hash value 2", [] { return HashSizeKb == 2048 && HashKbHeld == 2048; }},
        {"setoption name Threat Depth value 7", [] { return SearchSettings[1] == -7; }},
        {"setoption name Tablebase Depth value 0", [] { return SearchSettings[3] == 0; }},
        {"setoption name OwnBook value true", [] { return (OptionFlags & OPTION_OWN_BOOK) != 0; }},
        {"setoption name MultiPV value 127", [] { return MultiPvCount == 127; }},
        {"setoption name NalimovCache value 256", [] { return TbCacheBytes == 256 * 1048576; }},
        {"setoption name NalimovPath value /a b/c", [] { return std::string(TbPathList) == "/a b/c"; }},
        {"setoption name UCI_Elo value 1250", [] { return UciElo == 1250 && StrengthNodeRate == 0; }},
        {"setoption name GUI Time Lag value true", [] { return (OptionFlags & OPTION_GUI_TIME_LAG) != 0; }},
        {"setoption name Verbose UCI value true", [] { return (OptionFlags & OPTION_VERBOSE_UCI) != 0; }},
        {"setoption name AutoSave PGN value true", [] { return AutoSaveFlags == AUTOSAVE_PGN; }},
        // Keywords, names and values in any case.
        {"SETOPTION NAME hash VALUE 4", [] { return HashSizeKb == 4096; }},
        {"setoption name swindle value FALSE", [] { return (OptionFlags & OPTION_SWINDLE) == 0; }},
    };
    for (const Case& c : cases) {
        // Each row starts again from SetUp's state, so a check sees only its own option's effect.
        SetUp();
        Reply r = run(c.line);
        EXPECT_EQ(r.code, 1) << c.line;
        // A setoption that is accepted prints nothing.
        EXPECT_EQ(r.output, "") << c.line;
        EXPECT_TRUE(c.holds()) << c.line;
    }
}

// The node rate follows UCI_Elo only while the limit is on. Turning the limit off zeroes the rate
// and clears the flag.
TEST_F(Commands, StrengthLimitSetsTheNodeRate) {
    run("setoption name UCI_LimitStrength value true");
    EXPECT_EQ(StrengthNodeRate, 1024);  // the default 2270
    run("setoption name UCI_Elo value 1250");
    EXPECT_EQ(StrengthNodeRate, 16);
    run("setoption name UCI_Elo value 2000");
    EXPECT_EQ(StrengthNodeRate, 199);
    run("setoption name UCI_LimitStrength value false");
    EXPECT_EQ(StrengthNodeRate, 0);
    EXPECT_EQ(OptionFlags & OPTION_LIMIT_STRENGTH, 0u);
}

// The option table drives the reply and "setoption": every entry has its
// line in table order, every spin takes the ends of its range and refuses what
// lies beyond, every check of the option word sets and clears its bit.
TEST_F(Commands, OptionTableDrivesReplyAndSetoption) {
    const std::string reply = run("uci").output;
    // Each search starts from the previous match, so an option listed out of table order is not
    // found.
    std::size_t at = 0;
    for (const UciOption& o : UCI_OPTIONS) {
        std::size_t line = reply.find(std::string("option name ") + o.name + " type ", at);
        ASSERT_NE(line, std::string::npos) << o.name;
        at = line;
    }
    auto shown = [](const UciOption& o) {
        // A value hook, when present, gives the shown value. Otherwise the field is cut out of
        // OptionFlags with the entry's mask and shift.
        return o.value != nullptr ? o.value() : static_cast<i32>((OptionFlags & o.mask) >> o.shift);
    };
    for (const UciOption& o : UCI_OPTIONS) {
        const std::string set = std::string("setoption name ") + o.name + " value ";
        // Only spins with a nonzero group are tried; the others are left to the tests that cover
        // them.
        if (o.kind == OptionKind::Spin && o.group != 0) {
            // The draw value's reply shows score units, and it accepts up to 128.
            if (std::strcmp(o.name, "Tolvan Draw Value") == 0) continue;
            // A range hook gives the bounds at run time, range(0) the lowest and range(1) the
            // highest. Otherwise the table's fixed min and max are used.
            const i32 min = o.range ? o.range(0) : o.min, max = o.range ? o.range(1) : o.max;
            run(set + std::to_string(min));
            EXPECT_EQ(shown(o), min) << o.name;
            // Two gigabytes of table are not needed to see the top taken.
            if (std::strcmp(o.name, "Hash") != 0) {
                run(set + std::to_string(max));
                EXPECT_EQ(shown(o), max) << o.name;
            }
            // One snapshot covers both refused values. Neither min - 1 nor max + 1 may change any
            // option, not only this one.
            const OptionState before = option_state();
            run(set + std::to_string(min - 1));
            run(set + std::to_string(max + 1));
            EXPECT_TRUE(option_state() == before) << o.name;
        } else if (o.kind == OptionKind::Check && o.mask != 0 && o.apply == nullptr) {
            run(set + "true");
            EXPECT_NE(OptionFlags & o.mask, 0u) << o.name;
            run(set + "false");
            EXPECT_EQ(OptionFlags & o.mask, 0u) << o.name;
        }
    }
}

TEST_F(Commands, BadOptionValuesChangeNothing) {
    // Out-of-range numbers, a missing "value" word, words that are no boolean or combo choice, a
    // name that only starts like a real one, and unknown names. Each must be dropped silently.
    const char* lines[] = {
        "setoption name Hash value 0",
        "setoption name Hash value 4096",
        "setoption name Hash value -1",
        "setoption name Hash 8",  // no "value"
        "setoption name Selectivity value -1",
        "setoption name Selectivity value 8",
        "setoption name Tolvan Draw Value value 129",
        "setoption name Tolvan Draw Value value -129",
        "setoption name MultiPV value 0",
        "setoption name MultiPV value 99999999999999",
        "setoption name UCI_Elo value 1249",
        "setoption name UCI_Elo value 2767",
        "setoption name Futility value maybe",
        "setoption name Futility value",
        "setoption name Book Style value Fast",
        "setoption name Playing Style value",
        "setoption name NalimovCache value 257",
        "setoption name Hashes value 8",
        "setoption name No Such Option value 1",
        "setoption name",
    };
    // A path of 160 characters is one too long.
    std::string long_path = "setoption name NalimovPath value " + std::string(160, 'p');
    // One snapshot serves for every line, so each refusal must leave the state exactly as SetUp
    // made it.
    const OptionState before = option_state();
    for (const char* line : lines) {
        Reply r = run(line);
        EXPECT_EQ(r.code, 1) << line;
        EXPECT_EQ(r.output, "") << line;
        EXPECT_TRUE(option_state() == before) << line;
    }
    EXPECT_EQ(run(long_path).output, "");
    EXPECT_TRUE(option_state() == before);
}

TEST_F(Commands, BookFileReportsItsStatus) {
    // A book that cannot be opened still has its name stored. The handler prints two option lines
    // reporting the status, and OwnBook stays off.
    Reply r = run("setoption name Book File value no such book.vqz");
    EXPECT_EQ(r.output,
              "option name Book Status type string default NO BOOK FOUND\n"
              "option name Book Positions type combo default 0 var 0\n");
    EXPECT_STREQ(BookPath, "no such book.vqz");
    EXPECT_EQ(OptionFlags & OPTION_OWN_BOOK, 0u);
    // Longer than 127 characters: ignored, nothing printed.
    r = run("setoption name Book File value " + std::string(128, 'b'));
    EXPECT_EQ(r.output, "");
    EXPECT_STREQ(BookPath, "no such book.vqz");
}

TEST_F(Commands, UnknownCommandsAndSetoptionWithoutName) {
    struct Case {
        const char* line;
        const char* reply;
    };
    // Leading blanks are skipped before the word is echoed. After "setoption" without "name", only
    // the rest of the line is echoed.
    const Case cases[] = {
        {"foo bar", "info string unknown UCI <foo bar> command\n"},
        {"   gofast", "info string unknown UCI <gofast> command\n"},
        {"", "info string unknown UCI <> command\n"},
        {"setoption Hash value 8", "info string unknown UCI <Hash value 8> command\n"},
        {"setoption", "info string unknown UCI <> command\n"},
    };
    for (const Case& c : cases) {
        Reply r = run(c.line);
        EXPECT_EQ(r.code, 0) << c.line;
        EXPECT_EQ(r.output, c.reply) << c.line;
    }
    // What follows "setoption" is read as a command of its own.
    const u32 games = AutoSaveGameCount;
    EXPECT_EQ(run("setoption ucinewgame").code, 1);
    EXPECT_EQ(AutoSaveGameCount, games + 1);
    EXPECT_EQ(NewGameFlag, 1u);
}

TEST_F(Commands, BusyDuringASearch) {
    // While this state is set, commands that would change the game or the options are refused with
    // code 2 and no output. That includes "quit", which leaves QuitFlag unset, and an upper-case
    // "POSITION".
    SearchState = SEARCH_STATE_TIMED;
    for (const char* line : {"quit", "position startpos", "go depth 1", "setoption name Hash value 8",
                             "ucinewgame", "POSITION fen 8/8/8/8/8/8/8/8 w - - 0 1"}) {
        Reply r = run(line);
        EXPECT_EQ(r.code, 2) << line;
        EXPECT_EQ(r.output, "") << line;
    }
    EXPECT_EQ(QuitFlag, 0);
    // Answered at once while the search runs.
    EXPECT_EQ(run("isready").output, "readyok\n");
    EXPECT_EQ(run("frobnicate").output, "info string unknown UCI <frobnicate> command\n");
    Reply uci = run("uci");
    EXPECT_EQ(uci.code, 1);
    EXPECT_NE(uci.output.find("uciok\n"), std::string::npos);
    // Once the search has been told to stop, "isready" waits for its end.
    search_set_stop(STOP_COMMAND);
    // isready is answered at once only while no stop is pending.
    EXPECT_EQ(run("isready").code, 2);
}

TEST_F(Commands, NothingButUciAndQuitBeforeTheFirstUci) {
    // Before the first "uci", even an unknown command gets code 1 and no message, where it
    // otherwise gets code 0 and an "unknown" reply.
    UciState = 0;
    for (const char* line : {"isready", "go depth 1", "position startpos", "foo"}) {
        Reply r = run(line);
        EXPECT_EQ(r.code, 1) << line;
        EXPECT_EQ(r.output, "") << line;
    }
}

TEST(ParseNumber, SaturatesAndFollowsAtoi) {
    // Leading blanks and one sign are taken, and reading stops at the first non-digit. Values
    // beyond the 32-bit range clamp to INT_MAX or INT_MIN instead of wrapping. In "- 5" the blank
    // after the sign ends the number, giving 0.
    const std::pair<const char*, i32> cases[] = {
        {"42", 42},           {"  -7 rest", -7},       {"+5", 5},
        {"abc", 0},           {"", 0},                 {"12abc", 12},
        {"2147483647", INT_MAX}, {"2147483648", INT_MAX}, {"99999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN}, {"-99999999999999999999", INT_MIN}, {"- 5", 0},
    };
    for (auto [text, value] : cases) EXPECT_EQ(uci_parse_number(text), value) << text;
}

TEST_F(Commands, GoParameters) {
    // Depth 0 searches to depth 1; words it does not know are reported with
    // the rest of the line, one reply per word.
    Reply r = run("go foo bar depth 0");
    // The first reply runs from "foo" to the end of the line, and the second starts at "bar". So
    // the text before the second reply must be exactly the first.
    EXPECT_EQ(r.output.substr(0, r.output.find("info string unknown UCI go <bar")),
              "info string unknown UCI go <foo bar depth 0> command\n");
    EXPECT_NE(r.output.find("info string unknown UCI go <bar depth 0> command\n"), std::string::npos);
    // With only depth given, the mode stays on no clock.
    EXPECT_EQ(GoLimits[GO_DEPTH], 1);
    EXPECT_EQ(GoLimits[GO_MODE], TIME_MODE_NO_CLOCK);

    // White to move: wtime 0 becomes 1 ms and the clock is used; a negative
    // increment counts as none; huge times saturate.
    run("go btime 60000 wtime 0 winc -5 depth 1");
    EXPECT_EQ(GoLimits[GO_MODE], TIME_MODE_CLOCK);
    EXPECT_EQ(TimeControlTable[1].time, 1u);
    EXPECT_EQ(TimeControlTable[1].increment, 0u);
    EXPECT_EQ(TimeControlTable[1].kind, PERIOD_REST_OF_GAME);
    // 99999999999999 clamps to INT_MAX, as uci_parse_number does.
    run("go wtime 99999999999999 movestogo 0 depth 1");
    EXPECT_EQ(TimeControlTable[1].time, static_cast<u32>(INT_MAX));
    run("go wtime 1000 movestogo 20 winc 10 nodes 5 mate 3 depth 1");
    // The nodes and mate words do not stop movestogo and winc from being read.
    EXPECT_EQ(TimeControlTable[1].moves, 20);
    EXPECT_EQ(TimeControlTable[1].increment, 10u);
    EXPECT_EQ(EngineSide, static_cast<u32>(WHITE));
    EXPECT_EQ(OpponentSide, static_cast<u32>(BLACK));

    // movetime alone does not switch to the clock mode.
    run("go movetime 1");
    EXPECT_EQ(GoLimits[GO_MOVETIME], 1);
    EXPECT_EQ(GoLimits[GO_MODE], TIME_MODE_NO_CLOCK);
}

TEST_F(Commands, SearchMovesHoldsAtMost128) {
    std::string line = "go depth 1 searchmoves";
    // All 200 copies are the same move, and the code still returns 1. The list is filled up to
    // SEARCH_MOVES_MAX and the rest is dropped without error.
    for (int i = 0; i < 200; ++i) line += " e2e4";
    EXPECT_EQ(run(line).code, 1);
    EXPECT_EQ(SearchMoveCount, static_cast<u32>(SEARCH_MOVES_MAX));
    // After "searchmoves" every word is a move: "infinite" is one that reads as 0.
    run("go depth 1 searchmoves e2e4 infinite");
    EXPECT_EQ(SearchMoveCount, 2u);
    EXPECT_EQ(SearchMoveList[1], 0);
    // A go without searchmoves empties the list left by the last one.
    run("go depth 1");
    EXPECT_EQ(SearchMoveCount, 0u);
}

TEST_F(Commands, PositionFromFen) {
    const char* fen = "4k3/8/8/8/8/8/4P3/4K3 b - - 0 21";
    EXPECT_EQ(run(std::string("position fen ") + fen).code, 1);
    Position& pos = root_position();
    // Squares count from a1 = 0, so e2 is 12, e1 is 4 and e8 is 60.
    EXPECT_EQ(pos.piece_type[12], PAWN);
    EXPECT_EQ(SideToMove, static_cast<u32>(BLACK));
    EXPECT_EQ(GameFromSetup, 1);
    // Move 21 with Black to move is ply (21 - 1) × 2 + 1 = 41.
    EXPECT_EQ(GamePlyBase, 41);
    EXPECT_STREQ(SetUpFenText, fen);
    // The FEN ends at "moves", blanks after it are not part of it.
    run(std::string("position fen ") + START_FEN + "   moves");
    EXPECT_STREQ(SetUpFenText, START_FEN);
    EXPECT_EQ(SideToMove, static_cast<u32>(WHITE));
}

TEST_F(Commands, RejectedFenLeavesAConsistentPosition) {
    // Every rejected line below must leave this board as it was: the pawn on e2, the kings on e1
    // and e8, and the same keys.
    run("position fen 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
    const Position& pos = root_position();
    const u32 key_a = pos.key_a, key_b = pos.key_b;
    const char* bad[] = {
        "position fen",
        "position fen garbage",
        "position fen 8/8/8/8/8/8/8/8 w - - 0 1",                    // no kings
        "position fen 4k3/8/8/8/8/8/8/4K3 w moves e1e2",             // too few fields before "moves"
        "position fen 4k3/8/8/8/8/8/8/4KX2 w - - 0 1",               // a letter that is no piece
        "position fen 4k3/pppppppp/pppppppp/8/8/8/8/4K3 w - - 0 1",  // sixteen pawns
        "position fen 4k3/4R3/8/8/8/8/8/4K3 w - - 0 1",              // the side not to move in check
        "position fen 4k3/8/8/8/8/8/8/4K3 w {- - 0 1",                // a comment that eats the fields
    };
    for (const char* line : bad) {
        Reply r = run(line);
        EXPECT_EQ(r.code, 1) << line;
        EXPECT_EQ(board_check_consistency(pos), "") << line;
        EXPECT_EQ(pos.piece_type[12], PAWN) << line;
        EXPECT_EQ(pos.piece_type[4], KING) << line;
        EXPECT_EQ(pos.piece_type[60], KING) << line;
    }
    EXPECT_EQ(pos.key_a, key_a);
    EXPECT_EQ(pos.key_b, key_b);
    // The handler still answers after all these refusals.
    EXPECT_EQ(run("isready").output, "readyok\n");
}

TEST_F(Commands, PositionEndsTheGameUnlessItContinuesIt) {
    run("position startpos moves e2e4 e7e5 g1f3");
    const u32 games = AutoSaveGameCount;
    // The count is set by hand to stand for a game long enough to be saved. The next line extends
    // the same moves, so it is taken as the same game and nothing is saved.
    GamePlyCount = 4;  // as after three plies
    run("position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5");
    EXPECT_EQ(AutoSaveGameCount, games);
    GamePlyCount = 6;
    // A different starting text ends the game, and the game count rises by one.
    run(std::string("position fen ") + START_FEN);
    EXPECT_EQ(AutoSaveGameCount, games + 1);
    // After "ucinewgame" the game has ended already.
    GamePlyCount = 6;
    run("ucinewgame");
    EXPECT_EQ(AutoSaveGameCount, games + 2);
    // ucinewgame has already counted the game, so the next position does not count it again.
    run("position startpos");
    EXPECT_EQ(AutoSaveGameCount, games + 2);
}

TEST_F(Commands, MovesStopAtTheFirstIllegalOne) {
    struct Case {
        const char* line;
        i32 ply;
        u32 side;
    };
    const Case cases[] = {
        {"position startpos moves e2e4 e7e5 g1f3", 4, BLACK},
        {"position startpos moves e4 e5 Nf3", 4, BLACK},  // short algebraic is read too
        {"position startpos moves e2e4 e2e4 d7d5", 2, BLACK},
        {"position startpos moves e2e4 zz99 d7d5", 2, BLACK},
        {"position startpos moves e2e5 d7d5", 1, WHITE},
        {"position startpos moves", 1, WHITE},
    };
    for (const Case& c : cases) {
        // Each row starts a new game, so plies from the row before do not carry over.
        run("ucinewgame");
        run(c.line);
        EXPECT_EQ(GamePly, c.ply) << c.line;
        EXPECT_EQ(GamePlyCount, c.ply) << c.line;
        EXPECT_EQ(SideToMove, c.side) << c.line;
        // The global side and the position's own side must agree, and the board must pass the
        // consistency check.
        EXPECT_EQ(root_position().side_to_move, c.side) << c.line;
        EXPECT_EQ(board_check_consistency(root_position()), "") << c.line;
    }
}

TEST_F(Commands, ANewGameForgetsTheNotesOfTheLast) {
    run("position startpos moves e2e4 e7e5");
    // The arguments are ply, clock in milliseconds, flags, score and depth. They note ply 3 as
    // searched.
    game_record_set(3, 5000, GAME_FLAG_SEARCHED, 40, 7);
    // The same game again: its notes stay.
    run("position startpos moves e2e4 e7e5 g1f3");
    EXPECT_EQ(GameRecord[3].search_flags, GAME_FLAG_SEARCHED);
    EXPECT_EQ(GameRecord[3].clock_ms, 5000u);
    // A new game with the same moves starts without them.
    run("ucinewgame");
    run("position startpos moves e2e4 e7e5");
    EXPECT_EQ(GameRecord[3].search_flags, 0);
    EXPECT_EQ(GameRecord[3].clock_ms, 0u);
    EXPECT_EQ(GameRecord[3].score, 0);
}

}  // namespace
