// Retrograde analysis over a store of our own: one entry per side to move,
// ep slot, White king square (a1-d1-d4 without pawns, files a-d with pawns)
// and the squares of the other men. Only canonical entries are used: like
// men in increasing square order, and of two mirror images on the diagonal
// the one with the smaller index.
//
// Levels of plies are decided in turn. A lost position at level d makes every
// position that can move to it won at d + 1; a won one takes one move off the
// count of each position that can move to it, and a position left with no
// move that does not lose is lost at d + 1 (or later, when a capture or
// promotion out of the table loses more slowly).
#include "tools/tbgen/generate.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <memory>

#include "tablebase/index/index.h"

namespace {

// Values while solving, besides decided plies (below GEN_MAX_PLIES): a win
// already in hand by leaving the table, an open position whose exits all
// lose (the longest in the low bits), a loss decided for a later level, and
// an open position with a drawing exit.
constexpr u16 PENDING_WIN = 0x4000;
constexpr u16 OPEN = 0x8000;
constexpr u16 PENDING_LOSS = 0xC000;
constexpr u16 LEVEL_MASK = 0x3FFF;
constexpr u16 DRAWISH = 0xFFFD;

constexpr std::array<int, 10> TRIANGLE = {0, 1, 2, 3, 9, 10, 11, 18, 19, 27};  // rank <= file <= 3
constexpr std::array<int, 64> make_triangle_index() {
    std::array<int, 64> out{};
    for (int& v : out) v = -1;
    for (int i = 0; i < 10; ++i) out[static_cast<size_t>(TRIANGLE[static_cast<size_t>(i)])] = i;
    return out;
}
constexpr std::array<int, 64> TRIANGLE_INDEX = make_triangle_index();

constexpr u8 reflect(u8 s) { return static_cast<u8>((s & 7) * 8 + (s >> 3)); }

const char* LETTERS = "  nbrq";  // by type; pawns are 'p'

char letter(int type) { return type == PAWN ? 'p' : LETTERS[type]; }

int type_of(char c) {
    switch (c) {
    case 'q': return QUEEN;
    case 'r': return ROOK;
    case 'b': return BISHOP;
    case 'n': return KNIGHT;
    case 'p': return PAWN;
    default: return 0;
    }
}

bool known_name(const std::string& name) { return tb_index_table_id(name) > 0; }

// The name of a material given as men (colour, type), each side strongest first.
std::string material_name(const std::vector<std::pair<int, int>>& men, bool swap) {
    std::string side[2];
    for (auto [colour, type] : men)
        if (type != KING) side[colour ^ swap] += letter(type);
    for (std::string& s : side)
        std::sort(s.begin(), s.end(), [](char a, char b) { return type_of(a) > type_of(b); });
    return "k" + side[WHITE] + "k" + side[BLACK];
}

// ------------------------------------------------------------------------
// Store layout.

int index_bits(const GenTable& t) { return 6 * (t.men.count - 1); }

u64 store_size(const GenTable& t) { return 2 * t.ep_slots * t.regions * t.per_region; }

// A table's men and the shape of its store, values not yet allocated; false
// when the name is not a table the generator handles.
bool layout(const std::string& name, GenTable* t) {
    t->name = name;
    if (!gen_parse_men(name, &t->men) || t->men.count < 3 || !known_name(name)) return false;
    int pawns[2] = {0, 0};
    for (int i = 2; i < t->men.count; ++i)
        if (t->men.type[i] == PAWN) ++pawns[t->men.colour[i]];
    t->pawns = pawns[0] + pawns[1] > 0;
    t->ep_slots = pawns[0] && pawns[1] ? 1 + static_cast<u32>(std::max(pawns[0], pawns[1])) : 1;
    t->regions = t->pawns ? 32 : 10;
    t->per_region = u64{1} << index_bits(*t);
    return true;
}

void sort_like_men(const GenTable& t, GenPos& p) {
    for (int i = 3; i < t.men.count; ++i)
        for (int j = i; j > 2 && t.men.colour[j] == t.men.colour[j - 1] && t.men.type[j] == t.men.type[j - 1] &&
                        p.sq[j] < p.sq[j - 1];
             --j)
            std::swap(p.sq[j], p.sq[j - 1]);
}

// Index of a position already in canonical orientation with like men sorted.
u64 encode(const GenTable& t, const GenPos& p) {
    u64 slot = 0;
    if (p.ep) {
        const int mover = p.side ^ 1;
        const int pawn_square = p.ep + (mover == WHITE ? 8 : -8);
        for (int i = 2; i < t.men.count; ++i) {
            if (t.men.colour[i] != mover || t.men.type[i] != PAWN) continue;
            ++slot;
            if (p.sq[i] == pawn_square) break;
        }
    }
    const int wk = p.sq[0];
    const u64 region = static_cast<u64>(t.pawns ? (wk >> 3) * 4 + (wk & 7) : TRIANGLE_INDEX[static_cast<size_t>(wk)]);
    u64 index = (p.side * t.ep_slots + slot) * t.regions + region;
    for (int i = 1; i < t.men.count; ++i) index = index << 6 | p.sq[i];
    return index;
}

GenPos decode(const GenTable& t, u64 index) {
    GenPos p;
    for (int i = t.men.count - 1; i >= 1; --i, index >>= 6) p.sq[static_cast<size_t>(i)] = static_cast<u8>(index & 63);
    const u64 region = index % t.regions;
    index /= t.regions;
    const u64 slot = index % t.ep_slots;
    p.side = static_cast<u8>(index / t.ep_slots);
    p.sq[0] = static_cast<u8>(t.pawns ? (region / 4) * 8 + region % 4 : static_cast<u64>(TRIANGLE[region]));
    if (slot) {
        const int mover = p.side ^ 1;
        u64 seen = 0;
        for (int i = 2; i < t.men.count; ++i) {
            if (t.men.colour[i] != mover || t.men.type[i] != PAWN || ++seen != slot) continue;
            p.ep = static_cast<u8>(p.sq[static_cast<size_t>(i)] - (mover == WHITE ? 8 : -8));
            break;
        }
        if (!p.ep) p.ep = 255;  // no such pawn: never legal
    }
    return p;
}

// The store index of any legal position: turned so that the White king lies
// in the kept squares, like men sorted.
u64 canonical_index(const GenTable& t, GenPos p) {
    const int n = t.men.count;
    if (t.pawns) {
        if ((p.sq[0] & 7) >= 4) {
            for (int i = 0; i < n; ++i) p.sq[static_cast<size_t>(i)] ^= 7;
            if (p.ep) p.ep ^= 7;
        }
        sort_like_men(t, p);
        return encode(t, p);
    }
    const u8 x = static_cast<u8>(((p.sq[0] & 7) >= 4 ? 7 : 0) | ((p.sq[0] >> 3) >= 4 ? 56 : 0));
    for (int i = 0; i < n; ++i) p.sq[static_cast<size_t>(i)] ^= x;
    const int file = p.sq[0] & 7, rank = p.sq[0] >> 3;
    if (file < rank)
        for (int i = 0; i < n; ++i) p.sq[static_cast<size_t>(i)] = reflect(p.sq[static_cast<size_t>(i)]);
    GenPos q = p;
    sort_like_men(t, p);
    if (file != rank) return encode(t, p);
    for (int i = 0; i < n; ++i) q.sq[static_cast<size_t>(i)] = reflect(q.sq[static_cast<size_t>(i)]);
    sort_like_men(t, q);
    return std::min(encode(t, p), encode(t, q));
}

// Symmetries of the board that leave a canonical position as it is: 2 for a
// pawnless position equal to its mirror image in the a1-h8 diagonal, else 1.
int stabiliser(const GenTable& t, const GenPos& p) {
    if (t.pawns || (p.sq[0] & 7) != (p.sq[0] >> 3)) return 1;
    GenPos q = p;
    for (int i = 0; i < t.men.count; ++i) q.sq[static_cast<size_t>(i)] = reflect(q.sq[static_cast<size_t>(i)]);
    sort_like_men(t, q);
    return q.sq == p.sq ? 2 : 1;
}

// ------------------------------------------------------------------------
// Leaving the table.

struct Exit {
    const GenTable* table = nullptr;  // null: bare kings, a draw
    bool swap = false;                // the table holds it with colours reversed
    std::array<u8, GEN_MAX_MEN> source{};  // which of our men stands on each of its men's squares
};

// Every way out of a table, indexed [captured man or count][promoting man or
// count][new type].
struct Exits {
    const GenTable* t = nullptr;
    std::vector<Exit> ways;

    Exit& at(int captured, int promoter, int type) {
        const size_t n = static_cast<size_t>(t->men.count) + 1;
        return ways[(static_cast<size_t>(captured) * n + static_cast<size_t>(promoter)) * 7 + static_cast<size_t>(type)];
    }
};

struct Solver {
    GenTable& t;
    Exits exits;
    std::vector<u8> moves_left;
    u32 max_level = 0;
};

// The men left by a capture (of man captured, or none when it is the count)
// and a promotion (of man promoter to type, or none): (colour, type) each,
// with the index of our man that stands there.
void exit_men(const GenMen& m, int captured, int promoter, int type, std::vector<std::pair<int, int>>* men,
              std::vector<int>* ours) {
    for (int k = 0; k < m.count; ++k) {
        if (k == captured) continue;
        men->push_back({m.colour[k], k == promoter ? type : m.type[k]});
        ours->push_back(k);
    }
}

// The table that holds these men, and whether with colours reversed; false
// and a reason when the engine knows no table of them.
bool exit_table_name(const std::vector<std::pair<int, int>>& men, std::string* name, bool* swap,
                     std::string* error) {
    *name = material_name(men, false);
    *swap = !known_name(*name);
    if (*swap) *name = material_name(men, true);
    if (known_name(*name)) return true;
    *error = "no table for " + *name;
    return false;
}

// Calls f(captured, promoter, type) for every way out of a table of these
// men: a capture alone (promoter the count), or a promotion with or without
// a capture (captured the count for none).
template <class F>
void for_each_exit(const GenMen& m, F&& f) {
    const int n = m.count;
    for (int c = 2; c <= n; ++c) {
        if (c < n) f(c, n, 0);
        for (int p = 2; p < n; ++p) {
            if (m.type[p] != PAWN || (c < n && m.colour[c] == m.colour[p])) continue;
            for (int type : {KNIGHT, BISHOP, ROOK, QUEEN}) f(c, p, type);
        }
    }
}

bool make_exit(const GenTable& t, int captured, int promoter, int type, Exit* out, std::string* error, bool verbose) {
    std::vector<std::pair<int, int>> men;
    std::vector<int> ours;
    exit_men(t.men, captured, promoter, type, &men, &ours);
    if (men.size() == 2) return true;  // bare kings
    std::string name;
    if (!exit_table_name(men, &name, &out->swap, error)) return false;
    const GenTable* sub = gen_solve(name, error, verbose);
    if (!sub) return false;
    out->table = sub;
    std::vector<bool> used(men.size(), false);
    for (int m = 0; m < sub->men.count; ++m)
        for (size_t k = 0; k < men.size(); ++k) {
            if (used[k] || (men[k].first ^ out->swap) != sub->men.colour[m] || men[k].second != sub->men.type[m])
                continue;
            used[k] = true;
            out->source[static_cast<size_t>(m)] = static_cast<u8>(ours[k]);
            break;
        }
    return true;
}

bool prepare_exits(const GenTable& t, Exits* exits, std::string* error, bool verbose) {
    exits->t = &t;
    exits->ways.assign(static_cast<size_t>((t.men.count + 1) * (t.men.count + 1) * 7), Exit{});
    bool ok = true;
    for_each_exit(t.men, [&](int c, int p, int type) {
        if (ok) ok = make_exit(t, c, p, type, &exits->at(c, p, type), error, verbose);
    });
    return ok;
}

// Value of the position after a move that leaves the table, for its side to
// move. A broken value there is a fault of the generator.
u16 exit_value(Exits& exits, const GenMove& m, const GenPos& child) {
    const int n = exits.t->men.count;
    const Exit& e = exits.at(m.captured == GEN_GONE ? n : m.captured, m.promotion ? m.man : n, m.promotion);
    if (!e.table) return GEN_DRAW;
    GenPos sub;
    for (int k = 0; k < e.table->men.count; ++k)
        sub.sq[static_cast<size_t>(k)] = static_cast<u8>(child.sq[e.source[static_cast<size_t>(k)]] ^ (e.swap ? 56 : 0));
    sub.side = static_cast<u8>(child.side ^ e.swap);
    const u16 v = e.table->value[canonical_index(*e.table, sub)];
    if (v == GEN_BROKEN) {
        std::fprintf(stderr, "tolvan-tbgen: %s has no value for %s\n", e.table->name.c_str(),
                     gen_fen(*e.table, sub).c_str());
        std::abort();
    }
    return v;
}

bool leaves_table(const GenMove& m) { return m.captured != GEN_GONE || m.promotion; }

// The mover's value of a move from the child's value.
u16 through(u16 child) {
    if (child == GEN_DRAW) return GEN_DRAW;
    return static_cast<u16>(child + 1);
}

// Better for the side to move: quicker wins, then draws, then slower losses.
bool better(u16 a, u16 b) {
    auto rank = [](u16 v) -> long {
        if (gen_is_win(v)) return 100000 - v;
        if (gen_is_loss(v)) return -100000 + v;
        return 0;
    };
    return rank(a) > rank(b);
}

bool canonical_legal(const GenTable& t, u64 index, GenPos* pos) {
    *pos = decode(t, index);
    if (pos->ep == 255 || !gen_legal(t.men, *pos)) return false;
    return canonical_index(t, *pos) == index;
}

void set_level(Solver& s, u64 index, u16 v, u32 level) {
    s.t.value[index] = v;
    s.max_level = std::max(s.max_level, level);
}

void init_position(Solver& s, u64 index) {
    GenTable& t = s.t;
    GenPos pos;
    if (!canonical_legal(t, index, &pos)) {
        t.value[index] = GEN_BROKEN;
        return;
    }
    GenMove moves[128];
    GenPos children[128];
    const int count = gen_moves(t.men, pos, moves, children);
    if (count == 0) {
        if (gen_in_check(t.men, pos, pos.side)) set_level(s, index, 0, 0);
        else t.value[index] = GEN_DRAW;
        return;
    }
    int inside = 0;
    u16 best_win = GEN_BROKEN, longest_loss = 0;
    bool draw = false;
    for (int i = 0; i < count; ++i) {
        if (!leaves_table(moves[i])) {
            ++inside;
            continue;
        }
        const u16 v = through(exit_value(s.exits, moves[i], children[i]));
        if (v == GEN_DRAW) draw = true;
        else if (gen_is_win(v)) best_win = std::min(best_win, v);
        else longest_loss = std::max(longest_loss, v);
    }
    // Counts in halves, so that a move into a symmetric position counts as
    // often as it is found from the other side (see propagate).
    s.moves_left[index] = static_cast<u8>(inside * 2 / stabiliser(t, pos));
    if (best_win != GEN_BROKEN) set_level(s, index, PENDING_WIN | best_win, best_win);
    else if (draw) t.value[index] = DRAWISH;
    else if (inside == 0) set_level(s, index, PENDING_LOSS | longest_loss, longest_loss);
    else t.value[index] = OPEN | longest_loss;
}

// A position decided at level d tells every position that can move to it.
// Orbits of symmetric positions are smaller: a move from q into the orbit of
// c is seen from c as often as |orbit(q)| / |orbit(c)| predecessors, so each
// move counts 2 / stabiliser(q) and each sighting takes 2 / stabiliser(c).
void propagate(Solver& s, u64 index, u32 d) {
    GenTable& t = s.t;
    const GenPos pos = decode(t, index);
    const u8 take = static_cast<u8>(2 / stabiliser(t, pos));
    GenPos before[GEN_MAX_UNMOVES];
    const int count = gen_unmoves(t.men, pos, before);
    for (int i = 0; i < count; ++i) {
        const u64 q = canonical_index(t, before[i]);
        const u16 v = t.value[q];
        if (v < GEN_MAX_PLIES || v == GEN_DRAW || v == GEN_BROKEN) continue;
        if (v != DRAWISH && (v & 0xC000) == PENDING_LOSS) continue;
        if (d % 2 == 0) {
            set_level(s, q, static_cast<u16>(d + 1), d + 1);
            continue;
        }
        s.moves_left[q] = static_cast<u8>(s.moves_left[q] - take);
        if (s.moves_left[q] != 0 || (v & 0xC000) != OPEN) continue;
        const u32 loss = std::max<u32>(d + 1, v & LEVEL_MASK);
        set_level(s, q, static_cast<u16>(loss == d + 1 ? loss : (PENDING_LOSS | loss)), loss);
    }
}

using Clock = std::chrono::steady_clock;

}  // namespace

bool gen_symmetric_table(const std::string& name) {
    static const char* const SYMMETRIC[] = {"knkn",   "kbkb",   "krkr",   "kqkq",   "knnknn", "kbbkbb", "krrkrr",
                                            "kqqkqq", "kbnkbn", "krnkrn", "krbkrb", "kqnkqn", "kqbkqb", "kqrkqr",
                                            "kppkpp", "knpknp", "kbpkbp", "krpkrp", "kqpkqp"};
    return std::find(std::begin(SYMMETRIC), std::end(SYMMETRIC), name) != std::end(SYMMETRIC);
}

bool gen_parse_men(const std::string& name, GenMen* men) {
    if (name.size() < 2 || name[0] != 'k') return false;
    const size_t second = name.find('k', 1);
    if (second == std::string::npos) return false;
    *men = GenMen{};
    men->colour[0] = WHITE, men->type[0] = KING;
    men->colour[1] = BLACK, men->type[1] = KING;
    men->count = 2;
    for (size_t i = 1; i < name.size(); ++i) {
        if (i == second) continue;
        const int type = type_of(name[i]);
        if (!type || men->count == GEN_MAX_MEN) return false;
        men->colour[static_cast<size_t>(men->count)] = i < second ? WHITE : BLACK;
        men->type[static_cast<size_t>(men->count++)] = static_cast<u8>(type);
    }
    int pawns[2] = {0, 0};
    for (int i = 2; i < men->count; ++i) pawns[men->colour[i]] += men->type[i] == PAWN;
    men->en_passant = pawns[WHITE] && pawns[BLACK];
    return true;
}

bool gen_reached_tables(const std::string& name, std::vector<std::string>* out, std::string* error) {
    GenTable t;
    out->clear();
    if (!layout(name, &t)) {
        *error = "not a table of three to five men: " + name;
        return false;
    }
    bool ok = true;
    for_each_exit(t.men, [&](int c, int p, int type) {
        std::vector<std::pair<int, int>> men;
        std::vector<int> ours;
        exit_men(t.men, c, p, type, &men, &ours);
        std::string sub;
        bool swap = false;
        if (!ok || men.size() == 2) return;
        ok = exit_table_name(men, &sub, &swap, error);
        if (ok && std::find(out->begin(), out->end(), sub) == out->end()) out->push_back(sub);
    });
    return ok;
}

GenCost gen_cost(const std::string& name) {
    // Every table reached, at any depth, is solved in the same process and
    // stays in memory (two bytes an entry); the one being solved has a move
    // count besides, and writing it takes a file's values and bytes again.
    std::vector<std::string> todo{name}, seen;
    u64 held = 0, largest = 0;
    while (!todo.empty()) {
        const std::string next = todo.back();
        todo.pop_back();
        if (std::find(seen.begin(), seen.end(), next) != seen.end()) continue;
        seen.push_back(next);
        GenTable t;
        std::vector<std::string> reached;
        std::string error;
        if (!layout(next, &t) || !gen_reached_tables(next, &reached, &error)) return GenCost{};
        held += 2 * store_size(t);
        largest = std::max(largest, store_size(t));
        todo.insert(todo.end(), reached.begin(), reached.end());
    }
    return GenCost{held + 4 * largest, held / 2};
}

const GenTable* gen_solve(const std::string& name, std::string* error, bool verbose) {
    static std::map<std::string, std::unique_ptr<GenTable>> solved;
    auto found = solved.find(name);
    if (found != solved.end()) return found->second.get();

    auto table = std::make_unique<GenTable>();
    GenTable& t = *table;
    if (!layout(name, &t)) {
        *error = "not a table of three to five men: " + name;
        return nullptr;
    }

    Solver s{t, {}, {}, 0};
    if (!prepare_exits(t, &s.exits, error, verbose)) return nullptr;
    const auto start = Clock::now();
    const u64 size = store_size(t);
    t.value.assign(size, GEN_BROKEN);
    s.moves_left.assign(size, 0);
    for (u64 i = 0; i < size; ++i) init_position(s, i);

    for (u32 d = 0; d <= s.max_level; ++d) {
        const u16 pending_win = static_cast<u16>(PENDING_WIN | d), pending_loss = static_cast<u16>(PENDING_LOSS | d);
        for (u64 i = 0; i < size; ++i) {
            const u16 v = t.value[i];
            if (v != d && v != pending_win && v != pending_loss) continue;
            t.value[i] = static_cast<u16>(d);
            propagate(s, i, d);
        }
    }
    u64 legal = 0;
    u16 longest = 0;
    for (u16& v : t.value) {
        if (v == GEN_BROKEN) continue;
        ++legal;
        if (v >= GEN_MAX_PLIES) v = GEN_DRAW;  // never decided: neither side can force mate
        else longest = std::max(longest, v);
    }
    if (verbose) {
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::fprintf(stderr, "%s: %llu positions, longest mate %d plies, %.1f s\n", name.c_str(),
                     static_cast<unsigned long long>(legal), longest, seconds);
    }
    return solved.emplace(name, std::move(table)).first->second.get();
}

u16 gen_table_value(const GenTable& t, const GenPos& pos) {
    if (!gen_legal(t.men, pos)) return GEN_BROKEN;
    return t.value[canonical_index(t, pos)];
}

u64 gen_verify(const GenTable& t, std::string* first) {
    Exits exits;
    std::string error;
    if (!prepare_exits(t, &exits, &error, false)) {
        *first = error;
        return 1;
    }
    u64 wrong = 0;
    GenMove moves[128];
    GenPos children[128];
    for (u64 i = 0; i < t.value.size(); ++i) {
        if (t.value[i] == GEN_BROKEN) continue;
        GenPos pos;
        if (!canonical_legal(t, i, &pos)) {
            if (!wrong++) *first = "a value where no position is";
            continue;
        }
        const int count = gen_moves(t.men, pos, moves, children);
        u16 best = count ? GEN_BROKEN : gen_in_check(t.men, pos, pos.side) ? u16{0} : GEN_DRAW;
        for (int k = 0; k < count; ++k) {
            const u16 child = leaves_table(moves[k]) ? exit_value(exits, moves[k], children[k])
                                                     : t.value[canonical_index(t, children[k])];
            const u16 v = through(child);
            if (best == GEN_BROKEN || better(v, best)) best = v;
        }
        if (best != t.value[i] && !wrong++) *first = gen_fen(t, pos);
    }
    return wrong;
}

std::string gen_fen(const GenTable& t, const GenPos& pos) {
    char board[64];
    std::fill(board, board + 64, ' ');
    for (int i = 0; i < t.men.count; ++i) {
        const int s = pos.sq[static_cast<size_t>(i)];
        if (s >= 64) continue;
        const char c = t.men.type[i] == KING ? 'k' : letter(t.men.type[i]);
        board[s] = t.men.colour[i] == WHITE ? static_cast<char>(c - 32) : c;
    }
    std::string fen;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const char c = board[rank * 8 + file];
            if (c == ' ') {
                ++empty;
                continue;
            }
            if (empty) fen += static_cast<char>('0' + empty), empty = 0;
            fen += c;
        }
        if (empty) fen += static_cast<char>('0' + empty);
        if (rank) fen += '/';
    }
    fen += pos.side == WHITE ? " w - " : " b - ";
    if (pos.ep) fen += std::string{static_cast<char>('a' + (pos.ep & 7)), static_cast<char>('1' + (pos.ep >> 3))};
    else fen += "-";
    return fen + " 0 1";
}
