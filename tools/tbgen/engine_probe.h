// Tablebase files read back through the engine's own code: registration of
// the folders as NalimovPath registers them, the chunk cache, and the probe
// the evaluation makes on a position set up from its FEN.
#pragma once

#include <string>
#include <vector>

#include "tools/tbgen/generate.h"

class GenEngineProbe {
public:
    GenEngineProbe() = default;
    ~GenEngineProbe();
    GenEngineProbe(const GenEngineProbe&) = delete;
    GenEngineProbe& operator=(const GenEngineProbe&) = delete;

    // Registers the tables of the folders, the first before the next; false
    // and a reason when no table is found or there is no cache, or the names
    // do not fit the engine's path list (keep them short and relative: the
    // engine opens files by them later). The engine ends the process on a
    // damaged file, so the files should have passed our own reader first.
    bool open(const std::vector<std::string>& dirs, std::string* error);

    // The position's value as the engine gives it, in our plies; GEN_BROKEN
    // when the probe has no result. The engine scores a side mated on the
    // board 0, as it does a draw: see gen_engine_agrees.
    u16 probe(const GenMen& men, const GenPos& pos) const;

private:
    bool open_ = false;
};

// Whether the engine's value agrees with ours.
inline bool gen_engine_agrees(u16 engine, u16 ours) { return engine == ours || (engine == GEN_DRAW && ours == 0); }
