// The UCI command handler.
#include <cstring>

#include "uci/output.h"
#include "uci/uci.h"

u32 UciState = 0;

int uci_handle_command(char* line) {
    if (line == nullptr) return 0;
    char* cursor = line;
    while (*cursor == ' ') ++cursor;
    if (uci_match_keyword(&cursor, "quit")) {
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
        uci_print("readyok\n");
        return 1;
    }
    uci_print("info string unknown UCI <%s> command\n", cursor);
    return 0;
}
