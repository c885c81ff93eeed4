// The tally of moves by position: every move a reader finds, with its
// weight and games, under the position's engine keys.
#include <algorithm>

#include "bookmaker/bookmaker.h"

namespace {

// A power of two, because probe masks the hash with the size less one; grow doubles it, so it
// stays a power of two.
constexpr std::size_t TALLY_FIRST_SLOTS = 1 << 10;

std::size_t tally_hash(u64 position, u16 move) {
    u64 h = (position ^ (static_cast<u64>(move) << 48 | move)) * 0x9e3779b97f4a7c15ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
}

}  // namespace

MoveTally::MoveTally() : slots_(TALLY_FIRST_SLOTS) {}

std::size_t MoveTally::probe(u64 position, u16 move) const {
    const std::size_t mask = slots_.size() - 1;
    // Linear probing stops at this position and move or at the first unused slot; the load limit
    // in slot_for keeps an unused slot in the table.
    for (std::size_t i = tally_hash(position, move) & mask;; i = (i + 1) & mask) {
        const TallyEntry& e = slots_[i];
        if (!e.used() || (e.move == move && e.position() == position)) return i;
    }
}

TallyEntry* MoveTally::slot_for(u64 position, u16 move) {
    // Grows before the load would pass three quarters: with 1024 slots and 768 entries, 4 * 769 =
    // 3076 > 3072. It grows even when the pair is already present.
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
    // The swap leaves slots_ empty at twice the size and the old entries in old; each entry is
    // probed again under the new mask, and count_ is unchanged.
    std::vector<TallyEntry> old(slots_.size() * 2);
    old.swap(slots_);
    for (const TallyEntry& e : old)
        if (e.used()) slots_[probe(e.position(), e.move)] = e;
}

void MoveTally::add(u64 position, u16 move, u32 weight, bool game) {
    TallyEntry* e = slot_for(position, move);
    e->games += game ? 1 : 0;
    // Saturates at UINT32_MAX instead of wrapping.
    e->weight = weight > UINT32_MAX - e->weight ? UINT32_MAX : e->weight + weight;
}

void MoveTally::keep_larger(u64 position, u16 move, u32 weight) {
    TallyEntry* e = slot_for(position, move);
    e->weight = std::max(e->weight, weight);
}

u64 tally_position_key(u32 key_a, u32 key_b, int side) {
    return static_cast<u64>(book_key(key_a, side)) << 32 | key_b;
}
