// The front end: program entry, console input, the command handler and the
// engine's start-up and shutdown.
#pragma once

#include "board/base.h"

// The command line being handled; also holds a line kept while a search stops.
inline constexpr int INPUT_LINE_SIZE = 4096;
extern char InputLine[INPUT_LINE_SIZE];
// 1: InputLine holds a command refused as busy; the reader replays it next.
extern u32 PendingLine;
// Set by "quit"; ends the main loop.
extern u16 QuitFlag;
// 0 before io_setup_stdio, 1 terminal, 2 pipe (unbuffered streams).
extern u32 ConsoleMode;
// 2 after the first "uci".
extern u32 UciState;
extern const char* EngineName;

int uci_main(int argc, char** argv);
void io_setup_stdio();
int io_input_ready();
void io_process_input();
int uci_match_keyword(char** cursor, const char* word);

// 0 not recognised (a reply was printed) or empty, 1 handled, 2 busy.
int uci_handle_command(char* line);

// Returns the hash size obtained in KB, 0 when start-up failed.
i32 engine_init(i32 hash_kb);
void engine_shutdown();
// The hash size in KB that start-up or the last resize obtained.
extern u32 HashKbHeld;
// all = 0 frees the hash tables only; otherwise everything. Returns 1.
int engine_free_tables(int all);
