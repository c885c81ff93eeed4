// The PGN writer and the autosave file: the move text with clock and score
// comments, results, set-up tags, text from outside in tags and comments,
// games longer than the record, and the fatal exits (in child processes).
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "board/board.h"
#include "board/game.h"
#include "book/book.h"
#include "search/hash.h"
#include "search/search.h"
#include "search/settings.h"
#include "tablebase/tablebase.h"
#include "uci/options.h"
#include "uci/uci.h"

namespace {

void command(const std::string& line) {
    static char buffer[INPUT_LINE_SIZE];
    std::snprintf(buffer, sizeof buffer, "%s", line.c_str());
    ::testing::internal::CaptureStdout();
    uci_handle_command(buffer);
    ::testing::internal::GetCapturedStdout();
}

std::string read_file(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The game as pgn_write_game writes it, without its Date line.
std::string written_game(int engine_side, int result) {
    FILE* f = std::tmpfile();
    pgn_write_game(f, "Test Event", engine_side, 7, result);
    std::rewind(f);
    std::string text, line;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, f)) {
        line = buffer;
        if (line.rfind("[Date ", 0) != 0) text += line;
    }
    std::fclose(f);
    return text;
}

// Every test runs in a folder of its own: the autosave file and debug.txt
// are written to the working directory.
class Pgn : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(saved_, sizeof saved_), nullptr);
        char folder[] = "/tmp/tolvan-pgn-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        ASSERT_EQ(chdir(folder), 0);
        UciState = 2;
        OptionFlags = OPTION_DEFAULTS;
        search_settings_reset();
        SearchSettings[0] = static_cast<i32>(OPTION_DEFAULTS);
        StrengthNodeRate = 0;
        std::snprintf(BookPath, sizeof BookPath, "V11Book2.vqz");
        MultiPvCount = 1;
        if (HashSizeKb != 1024) {
            ASSERT_EQ(engine_resize_hash(1024), 1024u);
        }
        AutoSaveFlags = 0;
        command("ucinewgame");
        AutoSaveFlags = AUTOSAVE_PGN;
    }
    void TearDown() override {
        AutoSaveFlags = 0;
        engine_free_tables(0);
        ASSERT_EQ(chdir(saved_), 0);
        std::string remove = "rm -rf " + folder_;
        ASSERT_EQ(std::system(remove.c_str()), 0);
    }
    char saved_[PATH_MAX];
    std::string folder_;
};

constexpr const char* SETTINGS =
    "{CT=1 Hash 1Mb, RetHsh=on, PosLrn=on Tbs 0/1Mb/d=2 L=off\n"
    "Sel=7 Fut=on ss=off fp=10 td=5 smart=on comb=off Normal HM=on draw=0 swdl=on\n"
    "V11Book2.vqz Book=off/Tournament Pos=0 BkLrn=on mpv=1}\n";

TEST_F(Pgn, MoveTextWithClocksScoresAndLineBreaks) {
    command("position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1 f8e7 f1e1 b7b5 "
            "a4b3 d7d6 c2c3 e8g8");
    ASSERT_EQ(GamePlyCount, 17);
    // ply, time in ms, searched, score from the mover's side, depth
    struct Note {
        i32 ply;
        u32 ms;
        bool searched;
        i32 score, depth;
    };
    const Note notes[] = {
        {2, 0, false, 0, 0},        {3, 3000, true, -22, 11},     {4, 2000, false, 0, 0},
        {5, 5000, true, -12, 12},   {6, 75000, false, 0, 0},      {7, 3725000, true, -300, 9},
        {8, 0, true, 8191, 20},     {9, 0, true, -8189, 20},      {10, 0, true, -8189, 20},
        {11, 0, true, -7800, 20},   {12, 0, true, -200, 3},       {13, 999, true, -1, 1},
    };
    for (const Note& n : notes)
        game_record_set(n.ply, n.ms, n.searched ? GAME_FLAG_SEARCHED : 0, n.score, n.depth);
    const std::string expected = std::string(
        "[Event \"Test Event\"]\n"
        "[Site \"\"]\n"
        "[Round \"7\"]\n"
        "[White \"Player\"]\n"
        "[Black \"TOLVAN 11.2 SP\"]\n"
        "[Result \"1-0\"]\n") + SETTINGS +
        "1.e4 {0} e5 {3 0.17/11} 2.Nf3 {2} Nc6 {5 0.09/12} 3.Bb5 {1:15} \n"
        "a6 {1:02:05 2.34/9} 4.Ba4 {0 +M1/20} Nf6 {0 +M2/20} 5.O-O {0 -M1/20} \n"
        "Be7 {0 MATE N/20} 6.Re1 {0 -1.56/3} b5 {0 0.00/1} 7.Bb3 {0} d6 {0} \n"
        "8.c3 {0} O-O {0} \n"
        "1-0\n\n";
    EXPECT_EQ(written_game(1, 2), expected);
    // Writing clears the searched marks: the game again has clocks only.
    std::string again = written_game(1, 2);
    EXPECT_NE(again.find("}\n1.e4 {0} e5 {3} 2.Nf3 {2} Nc6 {5} 3.Bb5 {1:15} a6 {1:02:05} 4.Ba4 {0} \n"),
              std::string::npos) << again;
}

TEST_F(Pgn, CheckmateSignAndShortGames) {
    command("position startpos moves f2f3 e7e5 g2g4 d8h4");
    // The mated side's record of the last move carries the checkmate kind.
    GameRecord[GamePlyCount].search_flags |= 0x580;
    std::string text = written_game(0, 3);
    EXPECT_NE(text.find("2.g4 {0} Qh4# {0} \n0-1\n\n"), std::string::npos) << text;
    // A game of one ply: the result right after the settings.
    command("position startpos");
    EXPECT_NE(written_game(0, 0).find(std::string(SETTINGS) + "*\n\n"), std::string::npos);
}

TEST_F(Pgn, ResultFromTheEnginesLastScore) {
    struct Case {
        int side;
        i32 score;
        const char* result;
        const char* engine_tag;
    };
    const Case cases[] = {
        {WHITE, 300, "1-0", "[White \"TOLVAN 11.2 SP\"]"},
        {WHITE, 200, "*", "[White \"TOLVAN"},
        {WHITE, 95, "1/2-1/2", "[White \"TOLVAN"},
        {WHITE, -96, "*", "[White \"TOLVAN"},
        {WHITE, -257, "0-1", "[White \"TOLVAN"},
        {BLACK, 300, "0-1", "[Black \"TOLVAN 11.2 SP\"]"},
        {BLACK, -95, "1/2-1/2", "[Black \"TOLVAN"},
    };
    u32 round = AutoSaveGameCount;
    for (const Case& c : cases) {
        command("position startpos moves e2e4 e7e5");
        // The engine's answer stays recorded after the current ply.
        GameMoveRecord& answer = GameRecord[GamePly + 1];
        answer.side = static_cast<u8>(c.side);
        answer.score = static_cast<i16>(c.score);
        answer.search_flags = GAME_FLAG_SEARCHED;
        std::remove(AUTOSAVE_PGN_FILE);
        pgn_autosave_game();
        ++round;
        std::string text = read_file(AUTOSAVE_PGN_FILE);
        EXPECT_NE(text.find(std::string("[Result \"") + c.result + "\"]"), std::string::npos) << c.score;
        EXPECT_NE(text.find(c.engine_tag), std::string::npos) << text;
        EXPECT_NE(text.find("[Round \"" + std::to_string(round) + "\"]"), std::string::npos) << text;
        EXPECT_EQ(text.find("Elo"), std::string::npos);
        answer.search_flags = 0;
    }
    // Strength limited: the engine's Elo tag.
    StrengthNodeRate = 16;
    UciElo = 1250;
    command("position startpos moves e2e4 e7e5");
    EXPECT_NE(written_game(0, 0).find("[WhiteElo \"1250\"]\n"), std::string::npos);
    EXPECT_NE(written_game(1, 0).find("[BlackElo \"1250\"]\n"), std::string::npos);
    StrengthNodeRate = 0;
}

TEST_F(Pgn, AutosaveNeedsTheOptionAndThreePlies) {
    AutoSaveFlags = 0;
    command("position startpos moves e2e4 e7e5");
    u32 round = AutoSaveGameCount;
    pgn_autosave_game();
    EXPECT_EQ(AutoSaveGameCount, round + 1);
    EXPECT_EQ(read_file(AUTOSAVE_PGN_FILE), "");
    AutoSaveFlags = AUTOSAVE_PGN;
    command("position startpos moves e2e4");
    pgn_autosave_game();
    EXPECT_EQ(AutoSaveGameCount, round + 2);
    EXPECT_EQ(read_file(AUTOSAVE_PGN_FILE), "");
}

TEST_F(Pgn, GamesStartAfterABlankLine) {
    // Whatever was appended before (a lost input, a fatal message without a
    // newline), each game starts on a line of its own after a blank line.
    for (const char* before : {"", "FATAL ERROR: stdin pipe gone errno=0\n", "*** x.nbw corrupted "}) {
        std::remove(AUTOSAVE_PGN_FILE);
        if (*before) {
            FILE* f = std::fopen(AUTOSAVE_PGN_FILE, "w");
            std::fputs(before, f);
            std::fclose(f);
        }
        command("position startpos moves e2e4 e7e5");
        pgn_autosave_game();
        pgn_autosave_game();
        std::string text = read_file(AUTOSAVE_PGN_FILE);
        std::string b(before);
        std::string separator = b.empty() ? "" : b.back() == '\n' ? "\n" : "\n\n";
        EXPECT_EQ(text.rfind(b + separator + "[Event ", 0), 0u) << text;
        // The second game follows the first after one blank line.
        std::size_t second = text.find("[Event ", b.size() + separator.size() + 1);
        ASSERT_NE(second, std::string::npos) << text;
        EXPECT_EQ(text.substr(second - 3, 3), "*\n\n") << text;
        EXPECT_EQ(text.find("\n\n\n"), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
    }
}

TEST_F(Pgn, SetUpTagsAndTextFromOutside) {
    // A FEN game, Black to move at move 21; a quote and a backslash in the
    // text are escaped in the tag.
    command("position fen 4k3/8/8/8/8/8/4P3/4K3 b - - 0 21\"\\ moves e8d7 e2e4");
    EXPECT_STREQ(SetUpFenText, "4k3/8/8/8/8/8/4P3/4K3 b - - 0 21\"\\");
    std::snprintf(BookPath, sizeof BookPath, "my}book.vqz");
    std::string text = written_game(0, 0);
    EXPECT_NE(text.find("[SetUp \"1\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 b - - 0 21\\\"\\\\\"]\n"),
              std::string::npos) << text;
    EXPECT_NE(text.find("\nmy)book.vqz Book=off/Tournament"), std::string::npos) << text;
    EXPECT_NE(text.find("}\n21...Kd7 {0} 22.e4 {0} \n*\n\n"), std::string::npos) << text;

    // Comments are cut out of the FEN tag, as the set-up read the text.
    command("position fen 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1 {a comment}");
    EXPECT_STREQ(SetUpFenText, "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
    // A rejected text: the board set up again is the game's start.
    command("position fen 4k3/4R3/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_STREQ(SetUpFenText, "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
    // Chess960 rights are written as rook files.
    command("position fen rk2r3/pppppppp/8/8/8/8/PPPPPPPP/RK2R3 w EAea - 0 9 junk");
    EXPECT_STREQ(SetUpFenText, "rk2r3/pppppppp/8/8/8/8/PPPPPPPP/RK2R3 w EAea - 0 9");
}

TEST_F(Pgn, FenTagIsPlainFenText) {
    // Comments cut out of the text, or tabs, leave blanks a PGN reader does
    // not take: the tag is then the board as set up.
    for (const char* fen : {"{a} 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "4k3/8/8/8/8/8/4P3/4K3 {a} w - - 0 1",
                            "4k3/8/8/8/8/8/4P3/4K3\tw\t-\t-\t0\t1"}) {
        command(std::string("position fen ") + fen);
        EXPECT_STREQ(SetUpFenText, "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1") << fen;
    }
}

TEST_F(Pgn, GameLongerThanTheRecordStartsAtItsFirstKeptPly) {
    std::string line = "position startpos moves";
    for (int i = 0; i < 110; ++i) line += " g1f3 g8f6 f3g1 f6g8";
    command(line);
    ASSERT_NE(GamePlyBase, 0);  // the record dropped its oldest plies
    Position& pos = root_position();
    const u32 key_a = pos.key_a;
    const i32 ply = GamePly;
    std::string text = written_game(0, 0);
    // Taking the moves back for the FEN leaves the game as it was.
    EXPECT_EQ(pos.key_a, key_a);
    EXPECT_EQ(GamePly, ply);
    const i32 n = 2 + GamePlyBase;  // the first kept move's ply number
    std::string fen = "[FEN \"" + std::string(n % 4 == 2 ? "rnbqkbnr" : "rnbqkb1r") + "/pppppppp/";
    EXPECT_NE(text.find("[SetUp \"1\"]\n" + fen), std::string::npos) << text.substr(0, 400);
    std::string first = std::to_string(n / 2) + (n % 2 == 0 ? "." : "...");
    EXPECT_NE(text.find("}\n" + first), std::string::npos) << text.substr(0, 600);
    EXPECT_NE(text.find("220.Ng1 {0} Ng8 {0} \n*\n\n"), std::string::npos) << text.substr(text.size() - 200);
}

TEST(PgnDate, FailedLookupGivesQuestionMarks) {
    char date[16];
    pgn_date_text(static_cast<std::time_t>(LLONG_MAX), date, sizeof date);
    EXPECT_STREQ(date, "????.??.??");
    pgn_date_text(static_cast<std::time_t>(86400 * 365), date, sizeof date);
    EXPECT_EQ(std::string(date).substr(0, 4), "1971");
}

// Runs fn in a child process; its exit code.
template <typename F>
int in_child(F fn) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        fn();
        _exit(99);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Pgn, FatalExitsLogSaveTheGameAndExitWithOne) {
    struct Case {
        const char* message;
        void (*raise)();
    };
    const Case cases[] = {
        {"*** Unable to register kqkr.nbw\n", [] { util_fatal_exit("*** Unable to register %s\n", "kqkr.nbw"); }},
        {"*** x%sy corrupted ", [] { util_fatal_exit("*** %s corrupted ", "x%sy"); }},
        {"info string *** Cannot allocate 4096 bytes of memory\n",
         [] { util_fatal_exit_nomem("info string *** Cannot allocate %d bytes of memory\n", 4096); }},
        {"*** Unable to read kpk.nbb - 5 ", [] { util_fatal_exit2("*** Unable to read %s - %d ", "kpk.nbb", 5); }},
    };
    EngineStarted = true;
    for (const Case& c : cases) {
        std::remove("debug.txt");
        std::remove(AUTOSAVE_PGN_FILE);
        command("position startpos moves e2e4 e7e5 g1f3");
        EXPECT_EQ(in_child(c.raise), 1) << c.message;
        EXPECT_EQ(read_file("debug.txt"), c.message);
        std::string saved = read_file(AUTOSAVE_PGN_FILE);
        EXPECT_EQ(saved.rfind(c.message, 0), 0u) << saved;
        EXPECT_NE(saved.find("\n[Event \"V11SPAutoSave.pgn\"]"), std::string::npos) << saved;
        EXPECT_NE(saved.find("1.e4 {0} e5 {0} 2.Nf3 {0} \n*\n\n"), std::string::npos) << saved;
    }
}

TEST_F(Pgn, FatalExitRunsOnceAcrossThreads) {
    std::remove("debug.txt");
    command("position startpos moves e2e4 e7e5 g1f3");
    int code = in_child([] {
        std::thread other([] { util_fatal_exit("*** Seek in %s failed\n", "b"); });
        util_fatal_exit("*** Seek in %s failed\n", "a");
    });
    EXPECT_EQ(code, 1);
    std::string log = read_file("debug.txt");
    EXPECT_TRUE(log == "*** Seek in a failed\n" || log == "*** Seek in b failed\n") << log;
    EXPECT_EQ(read_file(AUTOSAVE_PGN_FILE).find("[Event"), read_file(AUTOSAVE_PGN_FILE).rfind("[Event"));
}

}  // namespace
