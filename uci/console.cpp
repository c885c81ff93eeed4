// Program entry, main loop and the console reader. There is no input thread:
// a running search re-enters io_process_input from its time poll.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "search/search.h"
#include "platform/console.h"
#include "uci/uci.h"

char InputLine[INPUT_LINE_SIZE];
u32 PendingLine = 0;
u16 QuitFlag = 0;

namespace {

// Our own buffer over descriptor 0, so that the readiness test also sees
// lines that were read from the pipe but not handled yet.
char ReadBuffer[INPUT_LINE_SIZE];
std::size_t ReadStart = 0;
std::size_t ReadEnd = 0;
bool InputGone = false;

bool fill_read_buffer() {
    if (ReadStart < ReadEnd) return true;
    if (InputGone) return false;
    ssize_t n;
    errno = 0;
    do {
        n = read(0, ReadBuffer, sizeof ReadBuffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    ReadStart = 0;
    ReadEnd = static_cast<std::size_t>(n);
    return true;
}

// fgets semantics: at most size - 1 characters, up to and with a newline.
// False when end of input (or an error) comes before any character.
bool read_line(char* out, std::size_t size) {
    std::size_t length = 0;
    while (length + 1 < size && fill_read_buffer()) {
        char c = ReadBuffer[ReadStart++];
        out[length++] = c;
        if (c == '\n') break;
    }
    out[length] = 0;
    return length > 0;
}

void report_lost_input(int error) {
    // Once is enough: later reads at end of input just repeat "quit".
    if (InputGone) return;
    InputGone = true;
    if (std::FILE* f = std::fopen(AUTOSAVE_PGN_FILE, "a+")) {
        std::fprintf(f, "FATAL ERROR: stdin pipe gone errno=%d\n", error);
        std::fclose(f);
    }
}

}  // namespace

int uci_main(int, char**) {
    uci_print("TOLVAN by %s\n", AUTHOR_NAME);
    u32 obtained = engine_init(16384);
    io_setup_stdio();
    if (obtained == 0) return 0;
    do {
        search_set_idle();
        io_process_input();
    } while (!QuitFlag);
    engine_shutdown();
    return 0;
}

int io_input_ready() {
    if (ReadStart < ReadEnd || InputGone) return 1;
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return 0;
    // A closed pipe (POLLHUP) or a broken descriptor counts as ready, so that
    // the reader sees the end of input even during a search.
    return p.revents != 0;
}

void io_process_input() {
    for (;;) {
        if (PendingLine == 1) {
            PendingLine = 0;
        } else if (read_line(InputLine, sizeof InputLine)) {
            // A line ends at LF or CR LF: a GUI that sends CR LF must still
            // be able to say "stop".
            std::size_t length = std::strlen(InputLine);
            if (length > 0 && InputLine[length - 1] == '\n') {
                InputLine[--length] = 0;
                if (length > 0 && InputLine[length - 1] == '\r') InputLine[--length] = 0;
            }
        } else {
            report_lost_input(errno);
            std::strcpy(InputLine, "quit");
        }
        if (std::strcmp(InputLine, "stop") == 0) {
            search_stop_command();
        } else if (uci_handle_command(InputLine) == 2) {
            search_stop_command();
            PendingLine = 1;
        }
        // After "quit" nothing more is read: at end of input the descriptor
        // stays ready for ever.
        if (search_stop_code() != 0 || QuitFlag) return;
        if (!io_input_ready()) return;
    }
}

int uci_match_keyword(char** cursor, const char* word) {
    if (cursor == nullptr || *cursor == nullptr) return 0;
    const char* text = *cursor;
    std::size_t i = 0;
    for (; word[i]; ++i) {
        if (text[i] == 0) return 0;
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(word[i])))
            return 0;
    }
    if (text[i] != 0 && !std::isspace(static_cast<unsigned char>(text[i]))) return 0;
    while (text[i] == ' ') ++i;
    *cursor += i;
    return 1;
}
