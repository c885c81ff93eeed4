// The engine's probe as a second reader of our files.
#include "tools/tbgen/engine_probe.h"

#include "board/board.h"
#include "tablebase/tablebase.h"

namespace {

// Enough for the probe's reads; a check touches few chunks again.
constexpr i32 CACHE_BYTES = 16 << 20;

}  // namespace

GenEngineProbe::~GenEngineProbe() {
    if (open_) tb_free_all();
}

bool GenEngineProbe::open(const std::vector<std::string>& dirs, std::string* error) {
    std::string list;
    for (const std::string& d : dirs) {
        if (!list.empty()) list += ',';
        list += d;
    }
    if (list.size() > TB_PATH_MAX_LENGTH || list.find_first_of(";:") != std::string::npos) {
        *error = "folder names too long or with ';' or ':' for the engine: " + list;
        return false;
    }
    tb_set_path(list.c_str());
    tb_set_cache_bytes(CACHE_BYTES);
    open_ = true;
    if (!tb_cache_setup(1) || TbMaxMen == 0) {
        *error = "the engine registers no table in " + list;
        return false;
    }
    return true;
}

u16 GenEngineProbe::probe(const GenMen& men, const GenPos& pos) const {
    // gen_fen names men by the table's letters; the engine reads them back.
    GenTable shape;
    shape.men = men;
    std::string fen = gen_fen(shape, pos);
    if (!fen_parse(fen.data())) return GEN_BROKEN;
    Position& p = root_position();
    i32 score = 0;
    if (!tb_probe_position(&p, static_cast<i32>(p.side_to_move), &score)) return GEN_BROKEN;
    if (score > 0) return static_cast<u16>(2 * score - 1);
    if (score < 0) return static_cast<u16>(-2 * score);
    return GEN_DRAW;
}
