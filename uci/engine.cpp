// Engine start-up and shutdown.
#include <unistd.h>

#include "board/board.h"
#include "platform/platform.h"
#include "uci/uci.h"

const char* EngineName = ENGINE_NAME_TEXT;

namespace {
// Relative file names (autosave, learning, book) resolve in the program's
// folder; a failure leaves the working directory as it was.
void engine_set_working_directory() {
    char folder[4096];
    if (platform_program_directory(folder, sizeof folder)) {
        if (chdir(folder) != 0) return;
    }
}
}  // namespace

i32 engine_init(i32 hash_kb) {
    engine_set_working_directory();
    board_publish_pointers(root_position());
    EngineName = ENGINE_NAME_TEXT;
    return hash_kb;
}

void engine_shutdown() {}
