// Standard input from a pipe for the duration of a test.
#include "tests/common/scripted_input.h"

#include <cstdlib>
#include <unistd.h>

#include "uci/uci.h"

// The pipe's read end becomes descriptor 0; the old standard input is kept in saved_stdin_ so the
// destructor can put it back.
ScriptedInput::ScriptedInput() {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    saved_stdin_ = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    write_end_ = fds[1];
    ConsoleMode = 2;
    UciState = 2;
}

ScriptedInput::~ScriptedInput() {
    dup2(saved_stdin_, 0);
    close(saved_stdin_);
    close(write_end_);
    ConsoleMode = 0;
    PendingLine = 0;
}

void ScriptedInput::send(const std::string& line) {
    std::string text = line + "\n";
    // A short or failed write aborts the run.
    if (write(write_end_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
}
