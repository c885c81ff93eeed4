// Errors the engine cannot recover from, raised from any layer: the message
// goes to "debug.txt" and the autosave file, the game is saved as at a game
// end, and the program exits with code 1 from any thread. The first one
// raised wins. The format is always the caller's own constant.
#pragma once

[[noreturn]] void util_fatal_exit(const char* format, const char* argument)
    __attribute__((format(printf, 1, 0)));
[[noreturn]] void util_fatal_exit_nomem(const char* format, int argument)
    __attribute__((format(printf, 1, 0)));
[[noreturn]] void util_fatal_exit2(const char* format, const char* argument, int argument2)
    __attribute__((format(printf, 1, 0)));
// The same with a message of its own for each file: debug_text goes to
// "debug.txt", pgn_text to the autosave file.
[[noreturn]] void util_fatal_exit_messages(const char* debug_text, const char* pgn_text);
