// tolvan-gtb: the three-men tablebase as an oracle for tests. Reads one FEN a
// line (or takes one FEN as arguments) and answers each with one line:
//
//   <verdict> best <move> legal <move> <move> ...
//
// where the verdict, for the side to move, is "win N" (it mates in N moves),
// "loss N" (it is mated in N moves), "draw", "mated" or "stalemate". The best
// move wins fastest, or, for the losing side, keeps the longest distance to
// mate; "best" and "legal" are left out when there is no legal move. Bad input
// gives "error <reason>". Kings with at most one other man, a pawn included
// (promotions are written with their letter, "e7e8q"): its own board and move
// generator, so nothing of the engine is taken on trust.
#include <gtb-probe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/console.h"

namespace {

enum Type { NONE, KNIGHT, BISHOP, ROOK, QUEEN, KING, PAWN };
constexpr int MAX_MEN = 3;

struct Man {
    int colour;  // 0 White, 1 Black
    int type;
    int square;  // a1 = 0 ... h8 = 63
};

struct Board {
    Man men[MAX_MEN];
    int count;
    int to_move;
};

constexpr int KING_STEPS[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
constexpr int KNIGHT_STEPS[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};

int man_at(const Board& b, int square) {
    for (int i = 0; i < b.count; ++i)
        if (b.men[i].square == square) return i;
    return -1;
}

bool on_board(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

// Squares a man attacks: sliders stop at the first man in the way.
int targets(const Board& b, int index, int out[32]) {
    const Man& m = b.men[index];
    const int file = m.square % 8, rank = m.square / 8;
    int n = 0;
    if (m.type == PAWN) {
        const int r = rank + (m.colour == 0 ? 1 : -1);
        for (int f : {file - 1, file + 1})
            if (on_board(f, r)) out[n++] = r * 8 + f;
        return n;
    }
    if (m.type == KING || m.type == KNIGHT) {
        const int(*steps)[2] = m.type == KING ? KING_STEPS : KNIGHT_STEPS;
        for (int i = 0; i < 8; ++i) {
            int f = file + steps[i][0], r = rank + steps[i][1];
            if (on_board(f, r)) out[n++] = r * 8 + f;
        }
        return n;
    }
    // Sliders: king steps 0, 2, 4, 6 are the straight lines, 1, 3, 5, 7 the diagonals.
    for (int i = 0; i < 8; ++i) {
        bool straight = i % 2 == 0;
        if (m.type == ROOK && !straight) continue;
        if (m.type == BISHOP && straight) continue;
        int f = file + KING_STEPS[i][0], r = rank + KING_STEPS[i][1];
        while (on_board(f, r)) {
            out[n++] = r * 8 + f;
            if (man_at(b, r * 8 + f) >= 0) break;
            f += KING_STEPS[i][0], r += KING_STEPS[i][1];
        }
    }
    return n;
}

bool attacked(const Board& b, int square, int by) {
    int t[32];
    for (int i = 0; i < b.count; ++i) {
        if (b.men[i].colour != by) continue;
        int n = targets(b, i, t);
        for (int j = 0; j < n; ++j)
            if (t[j] == square) return true;
    }
    return false;
}

int king_of(const Board& b, int colour) {
    for (int i = 0; i < b.count; ++i)
        if (b.men[i].colour == colour && b.men[i].type == KING) return b.men[i].square;
    return -1;
}

bool in_check(const Board& b, int colour) { return attacked(b, king_of(b, colour), colour ^ 1); }

struct Move {
    int from, to;
    int promotion;  // NONE, or the type a pawn becomes
};

Board play(const Board& b, const Move& m) {
    Board next = b;
    int victim = man_at(next, m.to);
    if (victim >= 0) {
        next.men[victim] = next.men[next.count - 1];
        --next.count;
    }
    Man& mover = next.men[man_at(next, m.from)];
    mover.square = m.to;
    if (m.promotion != NONE) mover.type = m.promotion;
    next.to_move ^= 1;
    return next;
}

// Pawn moves: one step, two from the start rank, diagonal captures; on the
// last rank as four promotions.
int pawn_moves(const Board& b, int index, Move out[16]) {
    const Man& m = b.men[index];
    const int step = m.colour == 0 ? 8 : -8, to_rank = m.square / 8 + (m.colour == 0 ? 1 : -1);
    int n = 0;
    auto add = [&](int to) {
        if (to_rank == 0 || to_rank == 7) {
            for (int type : {QUEEN, ROOK, BISHOP, KNIGHT}) out[n++] = {m.square, to, type};
        } else {
            out[n++] = {m.square, to, NONE};
        }
    };
    if (man_at(b, m.square + step) < 0) {
        add(m.square + step);
        const int start_rank = m.colour == 0 ? 1 : 6;
        if (m.square / 8 == start_rank && man_at(b, m.square + 2 * step) < 0) add(m.square + 2 * step);
    }
    int t[2];
    const int k = targets(b, index, t);
    for (int j = 0; j < k; ++j) {
        const int occupant = man_at(b, t[j]);
        if (occupant >= 0 && b.men[occupant].colour != m.colour && b.men[occupant].type != KING) add(t[j]);
    }
    return n;
}

int legal_moves(const Board& b, Move out[64]) {
    int n = 0, t[32];
    for (int i = 0; i < b.count; ++i) {
        if (b.men[i].colour != b.to_move) continue;
        Move candidates[32];
        int k = 0;
        if (b.men[i].type == PAWN) {
            k = pawn_moves(b, i, candidates);
        } else {
            const int targets_found = targets(b, i, t);
            for (int j = 0; j < targets_found; ++j) {
                int occupant = man_at(b, t[j]);
                if (occupant >= 0 && (b.men[occupant].colour == b.to_move || b.men[occupant].type == KING))
                    continue;
                candidates[k++] = {b.men[i].square, t[j], NONE};
            }
        }
        for (int j = 0; j < k; ++j)
            if (!in_check(play(b, candidates[j]), b.to_move)) out[n++] = candidates[j];
    }
    return n;
}

// Outcome for the side to move in plies: > 0 it mates after that many plies,
// < 0 it is mated after minus that many (0 plies: mated now is -1000 to keep
// it apart from the draw), 0 a draw. False when the tablebase has no answer.
constexpr int MATED_NOW = -1000;

bool probe(const Board& b, int* plies) {
    Move moves[64];
    if (legal_moves(b, moves) == 0) {
        *plies = in_check(b, b.to_move) ? MATED_NOW : 0;
        return true;
    }
    if (b.count < 3) {
        *plies = 0;
        return true;
    }
    unsigned wsq[MAX_MEN + 1], bsq[MAX_MEN + 1];
    unsigned char wpc[MAX_MEN + 1], bpc[MAX_MEN + 1];
    int nw = 0, nb = 0;
    constexpr unsigned char GTB_TYPE[] = {tb_NOPIECE, tb_KNIGHT, tb_BISHOP, tb_ROOK, tb_QUEEN, tb_KING, tb_PAWN};
    for (int i = 0; i < b.count; ++i) {
        const Man& m = b.men[i];
        if (m.colour == 0) wsq[nw] = static_cast<unsigned>(m.square), wpc[nw++] = GTB_TYPE[m.type];
        else bsq[nb] = static_cast<unsigned>(m.square), bpc[nb++] = GTB_TYPE[m.type];
    }
    wsq[nw] = bsq[nb] = tb_NOSQUARE;
    wpc[nw] = bpc[nb] = tb_NOPIECE;
    unsigned info = 0, n = 0;
    if (!tb_probe_hard(b.to_move == 0 ? tb_WHITE_TO_MOVE : tb_BLACK_TO_MOVE, tb_NOSQUARE, tb_NOCASTLE,
                       wsq, bsq, wpc, bpc, &info, &n))
        return false;
    if (info == tb_DRAW) {
        *plies = 0;
        return true;
    }
    if (info != tb_WMATE && info != tb_BMATE) return false;
    bool mover_wins = (info == tb_WMATE) == (b.to_move == 0);
    *plies = mover_wins ? static_cast<int>(n) : (n == 0 ? MATED_NOW : -static_cast<int>(n));
    return true;
}

// The mover's outcome of a move, from the child's outcome.
int through(int child) {
    if (child == MATED_NOW) return 1;
    if (child > 0) return -(child + 1);
    if (child < 0) return -child + 1;
    return 0;
}

// Larger is better for the mover: quick wins, then draws, then slow losses.
long rank_of(int plies) {
    if (plies > 0) return 100000 - plies;
    if (plies < 0) return -100000 - plies;
    return 0;
}

const char* parse_fen(const char* text, Board* b) {
    b->count = 0;
    int kings[2] = {0, 0};
    int file = 0, rank = 7;
    const char* c = text;
    while (*c == ' ') ++c;
    for (; *c && *c != ' '; ++c) {
        if (*c == '/') {
            if (file != 8 || rank == 0) return "bad board";
            file = 0, --rank;
        } else if (*c >= '1' && *c <= '8') {
            file += *c - '0';
            if (file > 8) return "bad board";
        } else {
            const char* letters = "nbrqkp";
            const char* l = std::strchr(letters, *c | 0x20);
            if (!l || !*l) return "bad board";
            if (file > 7) return "bad board";
            if (b->count == MAX_MEN) return "more than three men";
            int colour = *c >= 'a' ? 1 : 0;
            int type = static_cast<int>(l - letters) + KNIGHT;
            if (type == PAWN && (rank == 0 || rank == 7)) return "a pawn on the first or last rank";
            if (type == KING) ++kings[colour];
            b->men[b->count++] = {colour, type, rank * 8 + file};
            ++file;
        }
    }
    if (file != 8 || rank != 0) return "bad board";
    if (kings[0] != 1 || kings[1] != 1) return "one king a side needed";
    while (*c == ' ') ++c;
    if (*c != 'w' && *c != 'b') return "bad side to move";
    b->to_move = *c == 'w' ? 0 : 1;
    if (in_check(*b, b->to_move ^ 1)) return "the side not to move is in check";
    return nullptr;
}

void move_text(const Move& m, char out[6]) {
    out[0] = static_cast<char>('a' + m.from % 8), out[1] = static_cast<char>('1' + m.from / 8);
    out[2] = static_cast<char>('a' + m.to % 8), out[3] = static_cast<char>('1' + m.to / 8);
    out[4] = m.promotion == NONE ? 0 : " nbrq"[m.promotion];
    out[5] = 0;
}

void answer(const char* fen) {
    Board b;
    if (const char* error = parse_fen(fen, &b)) {
        uci_print("error %s\n", error);
        return;
    }
    Move moves[64];
    const int n = legal_moves(b, moves);
    int outcome;
    if (!probe(b, &outcome)) {
        uci_print("error no tablebase answer\n");
        return;
    }
    if (n == 0) {
        uci_print("%s\n", outcome == MATED_NOW ? "mated" : "stalemate");
        return;
    }
    int best = -1, best_plies = 0;
    for (int i = 0; i < n; ++i) {
        int child;
        if (!probe(play(b, moves[i]), &child)) {
            uci_print("error no tablebase answer\n");
            return;
        }
        int plies = through(child);
        if (best < 0 || rank_of(plies) > rank_of(best_plies)) best = i, best_plies = plies;
    }
    // The best move must lead exactly where the probe says the position stands.
    if (best_plies != outcome) {
        uci_print("error tablebase disagrees with its own moves\n");
        return;
    }
    char line[1024], text[6];
    int len;
    if (outcome > 0) len = std::snprintf(line, sizeof line, "win %d", (outcome + 1) / 2);
    else if (outcome < 0) len = std::snprintf(line, sizeof line, "loss %d", -outcome / 2);
    else len = std::snprintf(line, sizeof line, "draw");
    move_text(moves[best], text);
    len += std::snprintf(line + len, sizeof line - static_cast<size_t>(len), " best %s legal", text);
    for (int i = 0; i < n; ++i) {
        move_text(moves[i], text);
        len += std::snprintf(line + len, sizeof line - static_cast<size_t>(len), " %s", text);
    }
    uci_print("%s\n", line);
}

}  // namespace

int main(int argc, char** argv) {
    const char** paths = tbpaths_init();
    paths = tbpaths_add(paths, GAVIOTA_TABLES);
    tb_init(0, tb_CP4, paths);
    tbcache_init(1 << 20, 0);
    if (!tb_is_initialized()) {
        uci_print("error no tablebase in %s\n", GAVIOTA_TABLES);
        return 1;
    }
    static char line[4096];
    if (argc > 1) {
        line[0] = 0;
        for (int i = 1; i < argc; ++i) {
            if (std::strlen(line) + std::strlen(argv[i]) + 2 >= sizeof line) {
                uci_print("error FEN too long\n");
                return 1;
            }
            if (i > 1) std::strcat(line, " ");
            std::strcat(line, argv[i]);
        }
        answer(line);
    } else {
        while (std::fgets(line, sizeof line, stdin)) {
            line[std::strcspn(line, "\r\n")] = 0;
            answer(line);
        }
    }
    tbcache_done();
    tb_done();
    tbpaths_done(paths);
    return 0;
}
