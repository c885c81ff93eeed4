// Puts a pipe in place of standard input, so that a test can feed command
// lines to the console reader that a running search polls.
#pragma once

#include <string>

class ScriptedInput {
public:
    // Console mode 2 (a pipe) and "uci" already seen, as under a GUI.
    ScriptedInput();
    ~ScriptedInput();
    ScriptedInput(const ScriptedInput&) = delete;
    ScriptedInput& operator=(const ScriptedInput&) = delete;
    // Writes one line (a newline is added).
    void send(const std::string& line);

private:
    int saved_stdin_;
    int write_end_;
};
