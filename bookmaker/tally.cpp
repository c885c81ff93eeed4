// The tally of moves by position, the board the readers play on, and the
// book written from the tally.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "board/board.h"
#include "board/game.h"
#include "bookmaker/bookmaker.h"

// --- the tally ----------------------------------------------------------------------

namespace {

constexpr std::size_t TALLY_FIRST_SLOTS = 1 << 10;

std::size_t tally_hash(u64 position, u16 move) {
    u64 h = (position ^ (static_cast<u64>(move) << 48 | move)) * 0x9e3779b97f4a7c15ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
}

}  // namespace

MoveTally::MoveTally() : slots_(TALLY_FIRST_SLOTS) {}

std::size_t MoveTally::probe(u64 position, u16 move) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = tally_hash(position, move) & mask;; i = (i + 1) & mask) {
        const TallyEntry& e = slots_[i];
        if (!e.used() || (e.move == move && e.position() == position)) return i;
    }
}

TallyEntry* MoveTally::slot_for(u64 position, u16 move) {
    if (4 * (count_ + 1) > 3 * slots_.size()) grow();
    TallyEntry* e = &slots_[probe(position, move)];
    if (!e->used()) {
        *e = TallyEntry{static_cast<u32>(position >> 32), static_cast<u32>(position), 0, 0, move, 0};
        ++count_;
    }
    return e;
}

const TallyEntry* MoveTally::find(u64 position, u16 move) const {
    const TallyEntry& e = slots_[probe(position, move)];
    return e.used() ? &e : nullptr;
}

void MoveTally::grow() {
    std::vector<TallyEntry> old(slots_.size() * 2);
    old.swap(slots_);
    for (const TallyEntry& e : old)
        if (e.used()) slots_[probe(e.position(), e.move)] = e;
}

void MoveTally::add(u64 position, u16 move, u32 weight, bool game) {
    TallyEntry* e = slot_for(position, move);
    e->games += game ? 1 : 0;
    e->weight = weight > UINT32_MAX - e->weight ? UINT32_MAX : e->weight + weight;
}

void MoveTally::keep_larger(u64 position, u16 move, u32 weight) {
    TallyEntry* e = slot_for(position, move);
    e->weight = std::max(e->weight, weight);
}

u64 tally_position_key(u32 key_a, u32 key_b, int side) {
    return static_cast<u64>(book_key(key_a, side)) << 32 | key_b;
}

// --- the board ------------------------------------------------------------------------

void bookmaker_init() {
    board_publish_pointers(root_position());
    game_new_startpos();
}

bool bookmaker_setup(const char* fen) {
    if (fen == nullptr) {
        game_new_startpos();
        return true;
    }
    char text[256];
    if (std::strlen(fen) >= sizeof text) return false;
    std::strcpy(text, fen);
    // Set-up leaves the board as it was, and its count alone, for a text
    // without both kings.
    game_new_startpos();
    const u32 before = BoardSetupCount;
    const int accepted = fen_parse(text);
    if (accepted != 1 || BoardSetupCount == before || chess960_castling()) {
        game_new_startpos();
        return false;
    }
    return true;
}

u64 bookmaker_position_key() {
    const Position& pos = root_position();
    return tally_position_key(pos.key_a, pos.key_b, static_cast<int>(pos.side_to_move));
}

bool bookmaker_play(Move move) {
    Position& pos = root_position();
    const int side = static_cast<int>(pos.side_to_move);
    if (move == 0 || !movegen_is_pseudo_legal(pos, side, &move) || !game_play_move(side, move))
        return false;
    game_count_ply(pos.ply, 0);
    return true;
}

void bookmaker_take_back() {
    game_take_back_move();
    game_set_side_to_move(root_position().side_to_move);
}

Move bookmaker_read_move(const char* text) {
    // Castling by name: move_from_text reads squares and piece letters only.
    char word[16];
    std::size_t n = 0;
    for (; text[n] != 0 && n + 1 < sizeof word; ++n) word[n] = text[n];
    word[n] = 0;
    while (n > 0 && std::strchr("+#!?", word[n - 1])) word[--n] = 0;
    const Position& pos = root_position();
    const int king = pos.king_square(static_cast<int>(pos.side_to_move));
    if (std::strcmp(word, "O-O") == 0 || std::strcmp(word, "0-0") == 0)
        return make_move(king, king + 2);
    if (std::strcmp(word, "O-O-O") == 0 || std::strcmp(word, "0-0-0") == 0)
        return make_move(king, king - 2);
    // Plain text: the reader takes long forms the PGN standard does not.
    if (n == 0 || n >= sizeof word - 1) return 0;
    return move_from_text(word);
}

// --- weights and records ----------------------------------------------------------------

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

// --- writing -----------------------------------------------------------------------------

namespace {

// The temporary file of a write in progress, removed when a signal ends the
// program before the rename.
char PendingPath[4096];

void remove_pending(int signal_number) {
    if (PendingPath[0] != 0) unlink(PendingPath);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

}  // namespace

bool bookmaker_write_book(const std::string& path, const std::vector<BookRecord>& records,
                          std::string* error) {
    if (records.size() > static_cast<std::size_t>(INT32_MAX)) {
        *error = "too many records for one book";
        return false;
    }
    const std::string pattern = path + ".tmp-XXXXXX";
    if (pattern.size() >= sizeof PendingPath) {
        *error = "name too long: " + path;
        return false;
    }
    std::memcpy(PendingPath, pattern.c_str(), pattern.size() + 1);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, remove_pending);
    const int fd = mkstemp(PendingPath);
    if (fd < 0) {
        *error = "cannot write beside " + path + ": " + std::strerror(errno);
        PendingPath[0] = 0;
        return false;
    }
    // mkstemp makes the file private; a book is an ordinary file.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    std::vector<u8> bytes(BOOK_HEADER_BYTES + records.size() * BOOK_RECORD_BYTES);
    const u32 n = static_cast<u32>(records.size());
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<u8>(n >> (8 * i));
    for (std::size_t i = 0; i < records.size(); ++i)
        book_encode_record(records[i], bytes.data() + BOOK_HEADER_BYTES + i * BOOK_RECORD_BYTES);
    const char* failed = nullptr;
    for (std::size_t done = 0; done < bytes.size() && failed == nullptr;) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) failed = "cannot write ";
        else done += static_cast<std::size_t>(wrote);
    }
    if (failed == nullptr && fsync(fd) != 0) failed = "cannot write ";
    if (close(fd) != 0 && failed == nullptr) failed = "cannot write ";
    if (failed == nullptr && std::rename(PendingPath, path.c_str()) != 0) failed = "cannot replace ";
    if (failed != nullptr) {
        *error = failed + path + ": " + std::strerror(errno);
        unlink(PendingPath);
    }
    PendingPath[0] = 0;
    return failed == nullptr;
}
