// Writes SAN reference data for the move-text tests with an independent chess
// library: positions from seeded random games, each with every legal move in
// coordinate form and that library's SAN. Run once, in a scratch folder with
// the library installed:
//   cd /tmp/sanref && npm install chess.js@1 && node /path/to/tools/san_reference.js > san_reference.txt
// Line format: FEN, a tab, then "uci:san" pairs separated by blanks.
const { Chess } = require(process.cwd() + '/node_modules/chess.js');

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
      const pairs = moves.map((m) => m.from + m.to + (m.promotion || '') + ':' + m.san);
      lines.push(fen + '\t' + pairs.join(' '));
    }
    // Prefer captures now and then so that games reach endings with promotions.
    const captures = moves.filter((m) => m.captured);
    const pool = captures.length && random(3) === 0 ? captures : moves;
    game.move(pool[random(pool.length)]);
  }
}
process.stdout.write(lines.join('\n') + '\n');
