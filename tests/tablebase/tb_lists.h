// Square lists for the index calculators from short text: "Ka1 Bd4 Nh8".
#pragma once

#include <string>

#include "board/base.h"
#include "tablebase/index/index.h"

struct TbLists {
    u32 white[16] = {};
    u32 black[16] = {};
};

// Square of "e4"-style text.
inline u32 tb_square(const std::string& text) {
    return static_cast<u32>((text[1] - '1') * 8 + (text[0] - 'a'));
}

// Men as "Kg1 Nb1 Nc3", like men filling their slots in the order given.
inline void tb_fill_list(u32* list, const std::string& men) {
    int used[6] = {};
    for (std::size_t i = 0; i + 2 < men.size() + 1; i += 4) {
        const std::string word = men.substr(i, 3);
        int base = 0;
        switch (word[0]) {
        case 'P': base = TB_SLOT_PAWN; break;
        case 'N': base = TB_SLOT_KNIGHT; break;
        case 'B': base = TB_SLOT_BISHOP; break;
        case 'R': base = TB_SLOT_ROOK; break;
        case 'Q': base = TB_SLOT_QUEEN; break;
        default: base = TB_SLOT_KING; break;
        }
        list[base + used[base / 3]++] = tb_square(word.substr(1));
    }
}

inline TbLists tb_lists(const std::string& white, const std::string& black) {
    TbLists l;
    tb_fill_list(l.white, white);
    tb_fill_list(l.black, black);
    return l;
}
