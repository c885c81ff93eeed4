// Writes SAN reference data for the move-text tests with an independent chess
// library: positions from seeded random games, each with every legal move in
// coordinate form and that library's SAN. Run once, in a scratch folder with
// the library installed:
//   cd /tmp/sanref && npm install chess.js@1 && node /path/to/tools/san_reference.js > san_reference.txt
// Line format: FEN, a tab, then "uci:san" pairs separated by blanks.
const { Chess } = require(process.cwd() + '/node_modules/chess.js');

function line(game, moves) {
  const pairs = moves.map((m) => m.from + m.to + (m.promotion || '') + ':' + m.san);
  return game.fen() + '\t' + pairs.join(' ');
}

let seed = 20241;
function random(n) {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed % n;
}

const wanted = 320;
const lines = [];
const seen = new Set();
while (lines.length < wanted) {
  const game = new Chess();
  for (let ply = 0; ply < 200 && !game.isGameOver(); ++ply) {
    const moves = game.moves({ verbose: true });
    // Keep every fifth position, and every position where a promotion, a
    // castling move or an en-passant capture is possible.
    const special = moves.some((m) => m.promotion || m.flags.includes('k') ||
                                      m.flags.includes('q') || m.flags.includes('e'));
    const fen = game.fen();
    if ((ply % 5 === 4 || special) && !seen.has(fen) && lines.length < wanted) {
      seen.add(fen);
      lines.push(line(game, moves));
    }
    // Prefer captures now and then so that games reach endings with promotions.
    const captures = moves.filter((m) => m.captured);
    const pool = captures.length && random(3) === 0 ? captures : moves;
    game.move(pool[random(pool.length)]);
  }
}
// Random games seldom pin a piece that could otherwise reach another's
// square; the library leaves it out of the disambiguation, we do not.
const pinnedTwins = [
  '1k6/7K/8/8/4R3/3b4/8/R7 w - - 0 1',     // Re4 pinned, Ra1-e1: file
  '4r1k1/8/8/7N/8/8/4N3/4K3 w - - 0 1',   // Ne2 pinned, Nh5-g3: file
  '6k1/8/8/r2R3K/8/8/8/3R4 w - - 0 1',    // Rd5 pinned, Rd1-d3: rank
];
for (const fen of pinnedTwins) {
  const game = new Chess(fen);
  lines.push(line(game, game.moves({ verbose: true })));
}
process.stdout.write(lines.join('\n') + '\n');
