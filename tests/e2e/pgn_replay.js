#!/usr/bin/env node
// Reads a multi-game PGN file with an independent rules library and replays
// every game; prints one JSON object per game: its tags, the comments, the
// number of moves and the final position. Also replays reference games
// given as JSON (start FEN or null, coordinate moves) for comparison.
//
//   node pgn_replay.js games.pgn [reference.json]

'use strict';
const fs = require('fs');
const path = require('path');
const { Chess } = require(path.join(__dirname, '..', '..', 'tools', 'match', 'node_modules', 'chess.js'));

// Games start at an [Event tag at the start of a line after a blank line (or
// at the start of the file); anything else between games is not a game.
function splitGames(text) {
  const games = [];
  const starts = [];
  const re = /(^|\n\n)\[Event /g;
  let m;
  while ((m = re.exec(text)) !== null) starts.push(m.index + m[1].length);
  for (let i = 0; i < starts.length; i++) {
    let chunk = text.slice(starts[i], i + 1 < starts.length ? starts[i + 1] : text.length);
    games.push(chunk.trim());
  }
  return { games, before: text.slice(0, starts.length ? starts[0] : text.length) };
}

function replay(pgn) {
  const chess = new Chess();
  chess.loadPgn(pgn, { strict: false });
  return {
    tags: chess.getHeaders(),
    comments: chess.getComments().map((c) => c.comment),
    moves: chess.history().length,
    fen: chess.fen(),
  };
}

function replayReference(ref) {
  const chess = ref.fen ? new Chess(ref.fen) : new Chess();
  for (const uci of ref.moves) {
    chess.move({ from: uci.slice(0, 2), to: uci.slice(2, 4), promotion: uci.length > 4 ? uci[4] : undefined });
  }
  return { fen: chess.fen(), moves: ref.moves.length };
}

const text = fs.readFileSync(process.argv[2], 'utf8');
const { games, before } = splitGames(text);
const out = { before, games: games.map((g) => { try { return replay(g); } catch (e) { return { error: String(e) }; } }) };
if (process.argv[3]) out.references = JSON.parse(fs.readFileSync(process.argv[3], 'utf8')).map(replayReference);
process.stdout.write(JSON.stringify(out));
