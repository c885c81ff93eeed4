// Perft fixture reader.
#include "tests/common/epd.h"

#include <fstream>
#include <sstream>

// Lines without ';' are skipped. Tokens after the FEN starting with ';' or 'D' are dropped, so
// ";D1 20 ;D2 400" gives counts 20 and 400; any other token goes to stoull, which throws on
// non-numbers.
std::vector<EpdLine> read_epd(const char* name) {
    std::vector<EpdLine> lines;
    std::ifstream in(std::string(TOLVAN_FIXTURES) + "/" + name);
    std::string text;
    while (std::getline(in, text)) {
        std::size_t cut = text.find(';');
        if (cut == std::string::npos) continue;
        EpdLine line;
        line.fen = text.substr(0, cut);
        while (!line.fen.empty() && line.fen.back() == ' ') line.fen.pop_back();
        std::istringstream rest(text.substr(cut));
        std::string token;
        while (rest >> token) {
            if (token[0] == ';' || token[0] == 'D') continue;
            line.counts.push_back(std::stoull(token));
        }
        lines.push_back(line);
    }
    return lines;
}
