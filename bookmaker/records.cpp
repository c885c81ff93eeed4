// The weights of a position's moves and the records the engine reads.
#include <algorithm>

#include "board/board.h"
#include "bookmaker/bookmaker.h"

int bookmaker_weight_value(u64 w, u64 first, BookSource source) {
    if (w >= first) return first == 0 && source == BookSource::Polyglot ? 0 : 7;
    if (w == 0) return 0;
    // One step down for each halving: w in (first / 2, first] is 7.
    int halvings = 0;
    while ((w << (halvings + 1)) <= first && halvings < 6) ++halvings;
    return std::max(1, 7 - halvings);
}

std::vector<BookRecord> bookmaker_build_records(const MoveTally& tally, BookSource source, u32 min_games,
                                                BookMakeStats& stats) {
    std::vector<TallyEntry> kept;
    kept.reserve(tally.size());
    for (const TallyEntry& e : tally.slots()) {
        if (!e.used()) continue;
        if (source == BookSource::Pgn && e.games < min_games) {
            ++stats.moves_below_min_games;
            continue;
        }
        kept.push_back(e);
    }
    // Heaviest first within a position; then the more games, then the move,
    // so that equal weights always come out alike.
    std::sort(kept.begin(), kept.end(), [](const TallyEntry& a, const TallyEntry& b) {
        if (a.position() != b.position()) return a.position() < b.position();
        if (a.weight != b.weight) return a.weight > b.weight;
        if (a.games != b.games) return a.games > b.games;
        return a.move < b.move;
    });
    std::vector<BookRecord> records;
    records.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size();) {
        std::size_t end = i;
        while (end < kept.size() && kept[end].position() == kept[i].position()) ++end;
        const u64 first = kept[i].weight;
        const std::size_t taken = std::min<std::size_t>(end - i, BOOKMAKER_MOVES_PER_POSITION);
        stats.moves_cut += end - i - taken;
        ++stats.positions;
        for (std::size_t j = i; j < i + taken; ++j) {
            const TallyEntry& e = kept[j];
            const int v = bookmaker_weight_value(e.weight, first, source);
            // The learned weight starts where the static one stands, so that
            // learning on and off choose alike until a game is learned.
            const u16 learned = static_cast<u16>(std::min(4 * v, 31));
            records.push_back(BookRecord{e.key, static_cast<u16>(move_squares(e.move) | v << 12),
                                         static_cast<u16>(book_check_byte(e.key_b) << 8 | learned)});
        }
        i = end;
    }
    // The records of one key stay together and, within a position, keep the
    // heaviest first: the sort is stable and compares the key alone.
    std::stable_sort(records.begin(), records.end(),
                     [](const BookRecord& a, const BookRecord& b) { return a.key < b.key; });
    stats.records = records.size();
    return records;
}
