// Hostile command lines straight into the handler: the handler's keywords
// mixed with broken FEN text, move words, option names, absurd numbers,
// blanks, tabs and stray bytes. Whatever a line holds, the root position stays
// consistent, with one king a side, and the game's side to move is the
// board's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "board/game.h"
#include "search/hash.h"
#include "search/search.h"
#include "search/settings.h"
#include "tests/common/board_check.h"
#include "tests/common/rng.h"
#include "tests/common/epd.h"
#include "uci/options.h"
#include "uci/uci.h"

namespace {

// Options whose values cost nothing to apply; files and big tables stay out.
constexpr const char* OPTION_NAMES[] = {
    "Playing Style", "Book Style", "Selectivity", "Steady Search", "Futility", "Forward Pruning",
    "Tolvan Draw Value", "Retain Hash", "Smart Search", "Swindle", "Ponder", "Clear Hash",
    "Use Tablebases", "Book Learning", "Combinations", "Hyper-Modern Play", "Threat Depth",
    "Tablebase Depth", "OwnBook", "MultiPV", "UCI_Elo", "UCI_Chess960",
    "GUI Time Lag", "Verbose UCI", "playing style", "MULTIPV", "Playing  Style", "Hash"};
// Values include ones of the wrong type, numbers past 32 and 64 bits, signs, exponent text and the
// empty string.
constexpr const char* VALUES[] = {
    "true", "false", "TRUE", "maybe", "Normal", "Aggressive", "Solid", "Wild", "Tournament", "0", "1", "7",
    "-1", "128", "-128", "2147483648", "-99999999999999999999", "99999999999999999999", "+3", "1e9", ""};
// No "go": a "go" without a depth would search for ever here.
constexpr const char* WORDS[] = {
    "position", "startpos", "fen", "moves", "setoption", "name", "value", "ucinewgame", "isready", "uci",
    "depth", "stop", "-", "w", "b", "KQkq", "HAha", "e3", "0", "1", "{", "}", "{x}", "/", "8", "\t",
    "e2e4", "e7e5", "e1g1", "e1h1", "a7a8q", "Nf3", "O-O", "exd5", "0000", "a1a1", "e9e9", "zz"};
// Parameters a "go" may carry besides its depth; none lifts the depth limit
// ("ponder" would: a ponder search waits for "ponderhit" or "stop").
constexpr const char* GO_EXTRAS[] = {
    "foo", "nodes 5", "mate 3", "winc -1", "binc 99999999999", "movestogo 0", "wtime -5", "btime 1",
    "infinite", "movetime 99999999999", "\tbar"};

// SetUp puts the handler into an idle state with default options and a 1024 KB hash. It also loads
// the FENs that `fen_text` damages. TearDown restores the globals a fuzzed `setoption` or
// `position` may have changed, so later tests start from defaults.
class CommandFuzz : public ::testing::Test {
protected:
    void SetUp() override {
        UciState = 2;
        OptionFlags = OPTION_DEFAULTS;
        AutoSaveFlags = 0;
        search_settings_reset();
        // The hash is resized only when it differs from 1024 KB, and the resize must report
        // exactly the size asked for.
        if (HashSizeKb != 1024) {
            ASSERT_EQ(engine_resize_hash(1024), 1024u);
        }
        engine_new_game();
        SearchState = SEARCH_STATE_IDLE;
        search_set_stop(0);
        for (const char* file : {"perft.epd", "perft960.epd"})
            for (const EpdLine& line : read_epd(file)) fens.push_back(line.fen);
        // Fails early if the two files yield too few positions for the random picks to vary.
        ASSERT_GT(fens.size(), 100u);
    }
    void TearDown() override {
        OptionFlags = OPTION_DEFAULTS;
        search_settings_reset();
        StrengthNodeRate = 0;
        MultiPvCount = 1;
        NewGameFlag = 0;
        LastPositionText[0] = 0;
        engine_free_tables(0);
        engine_new_game();
    }

    // Takes a real FEN and applies zero to two damages: one character swapped for a word's first
    // character, one to eight characters erased, or the text cut short. The loop stops once the
    // text is empty because the index is drawn below its size.
    std::string fen_text() {
        std::string fen = fens[rng.below(static_cast<int>(fens.size()))];
        for (int n = rng.below(3); n > 0 && !fen.empty(); --n) {
            std::size_t at = static_cast<std::size_t>(rng.below(static_cast<int>(fen.size())));
            switch (rng.below(3)) {
                case 0: fen[at] = rng.pick(WORDS)[0]; break;
                case 1: fen.erase(at, 1 + rng.below(8)); break;
                default: fen.resize(at); break;
            }
        }
        return fen;
    }

    // Each byte falls in 1 to 255 and so is never NUL, which would end the C string early. A
    // newline becomes a carriage return so the text stays one line.
    std::string stray_bytes() {
        std::string text(1 + rng.below(12), ' ');
        for (char& c : text) c = static_cast<char>(1 + rng.below(255));
        for (char& c : text)
            if (c == '\n') c = '\r';
        return text;
    }

    // About six words in ten come from WORDS, two from VALUES and two are stray bytes. One
    // separator in eight is a double blank.
    std::string words(int n) {
        std::string text;
        for (int i = 0; i < n; ++i) {
            int kind = rng.below(10);
            std::string w = kind < 6 ? rng.pick(WORDS) : kind < 8 ? rng.pick(VALUES) : stray_bytes();
            text += (rng.below(8) == 0 ? "  " : " ") + w;
        }
        return text;
    }

    std::string line() {
        switch (rng.below(8)) {
            case 0: return "position fen " + fen_text() + (rng.below(2) ? " moves" + words(rng.below(8)) : "");
            case 1: return "position startpos" + words(rng.below(10));
            case 2: return "position" + words(rng.below(10));
            case 3:
                return std::string("setoption") + (rng.below(6) ? " name " : "") + rng.pick(OPTION_NAMES) +
                       (rng.below(6) ? " value " : " ") + rng.pick(VALUES) + words(rng.below(2));
            case 4: {
                std::string go = "go";
                for (int n = rng.below(3); n > 0; --n) go += std::string(" ") + rng.pick(GO_EXTRAS);
                // The depth ranges from -1 to 2, so every "go" ends quickly and a negative depth
                // is tried too.
                go += " depth " + std::to_string(rng.below(4) - 1);
                if (rng.below(4) == 0) go += " searchmoves" + words(rng.below(6));
                return go;
            }
            case 5: return std::string(rng.below(4), ' ') + rng.pick(WORDS) + words(rng.below(6));
            case 6: return stray_bytes() + words(rng.below(4));
            default: return rng.pick({"isready", "ucinewgame", "uci", "stop", "", "   "});
        }
    }

    // A fixed seed makes any failing line reproducible.
    Rng rng{0xc0ffee01};
    std::vector<std::string> fens;
};

TEST_F(CommandFuzz, PositionStaysConsistent) {
    const Position& pos = root_position();
    int searches = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string text = line();
        // Counts the lines that reach the search path, which are roughly one in eight.
        searches += text.rfind("go", 0) == 0;
        std::vector<char> buffer(text.begin(), text.end());
        // Truncates to INPUT_LINE_SIZE - 1 bytes and then adds the terminator, keeping the buffer
        // within INPUT_LINE_SIZE.
        buffer.resize(std::min<std::size_t>(buffer.size(), INPUT_LINE_SIZE - 1));
        buffer.push_back(0);
        ::testing::internal::CaptureStdout();
        // Output is captured and thrown away so replies to thousands of lines stay out of the test
        // log.
        const int code = uci_handle_command(buffer.data());
        ::testing::internal::GetCapturedStdout();
        ASSERT_NE(code, 2) << text;  // nothing is busy while idle
        ASSERT_EQ(board_check_consistency(pos), "") << text;
        int kings[2] = {};
        for (int s = 0; s < 64; ++s)
            if (pos.piece_type[s] == KING) ++kings[pos.piece_colour[s]];
        ASSERT_TRUE(kings[WHITE] == 1 && kings[BLACK] == 1) << text;
        ASSERT_EQ(SideToMove, pos.side_to_move) << text;
        // The game ply must stay inside the record array, and the current move record must point
        // at that ply's entry.
        ASSERT_TRUE(GamePly >= 1 && GamePly < GAME_RECORD_PLIES && CurrentMoveRecord == &GameRecord[GamePly]) << text;
        ASSERT_EQ(QuitFlag, 0) << text;
    }
    // About 375 "go" lines are expected from 3000; more than 200 shows the search path ran.
    EXPECT_GT(searches, 200);
}

}  // namespace
