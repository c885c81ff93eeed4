// The UCI command handler.
#include <cstring>

#include "search/search.h"
#include "uci/output.h"
#include "uci/uci.h"

u32 UciState = 0;

int uci_handle_command(char* line) {
    if (line == nullptr) return 0;
    char* cursor = line;
    while (*cursor == ' ') ++cursor;
    if (uci_match_keyword(&cursor, "quit")) {
        // A running search stops first; the line is handled after it.
        if (SearchState > 3) return 2;
        QuitFlag = 1;
        return 1;
    }
    if (uci_match_keyword(&cursor, "uci")) {
        uci_print("id name %s\nid author %s\nuciok\n", EngineName, AUTHOR_NAME);
        UciState = 2;
        return 1;
    }
    if (UciState != 2) return 1;
    if (uci_match_keyword(&cursor, "isready")) {
        // Once a search has been told to stop, the answer waits for its end.
        if (SearchState > 3 && search_stop_code() != 0) return 2;
        uci_print("readyok\n");
        return 1;
    }
    uci_print("info string unknown UCI <%s> command\n", cursor);
    return 0;
}
