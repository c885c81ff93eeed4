#!/usr/bin/env node
// Plays complete games between two UCI engines, checks every move with an
// independent rules library, keeps both clocks, and writes the games as PGN.
// Exit status 1 when the first engine makes an illegal move, crashes, stops
// answering or loses on time.
//
//   node match.js --engine build/tolvan-sp --opponent /usr/games/stockfish \
//     --opponent-option "Skill Level=0" --games 10 --tc 10000+100 --pgn out.pgn

'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const { Chess } = require('chess.js');

function parseArgs(argv) {
  const args = { games: 2, tc: '10000+100', pgn: null, engineOptions: [], opponentOptions: [],
                 maxPlies: 400, engine: null, opponent: null };
  for (let i = 2; i < argv.length; i++) {
    const key = argv[i], value = argv[i + 1];
    switch (key) {
      case '--engine': args.engine = value; i++; break;
      case '--opponent': args.opponent = value; i++; break;
      case '--games': args.games = parseInt(value, 10); i++; break;
      case '--tc': args.tc = value; i++; break;
      case '--pgn': args.pgn = value; i++; break;
      case '--max-plies': args.maxPlies = parseInt(value, 10); i++; break;
      case '--engine-option': args.engineOptions.push(value); i++; break;
      case '--opponent-option': args.opponentOptions.push(value); i++; break;
      default: throw new Error('unknown argument ' + key);
    }
  }
  if (!args.engine || !args.opponent) throw new Error('--engine and --opponent are required');
  const [base, inc] = args.tc.split('+').map((x) => parseInt(x, 10));
  args.baseMs = base;
  args.incMs = inc || 0;
  return args;
}

class UciEngine {
  constructor(path, options) {
    this.path = path;
    this.options = options;
    this.proc = spawn(path, [], { stdio: ['pipe', 'pipe', 'pipe'] });
    this.buffer = '';
    this.waiters = [];
    this.lines = [];
    this.exited = null;
    this.proc.stdout.on('data', (chunk) => {
      this.buffer += chunk.toString();
      let at;
      while ((at = this.buffer.indexOf('\n')) >= 0) {
        const line = this.buffer.slice(0, at).replace(/\r$/, '');
        this.buffer = this.buffer.slice(at + 1);
        this.lines.push(line);
        this.wake();
      }
    });
    this.proc.on('exit', (code, signal) => { this.exited = { code, signal }; this.wake(); });
    this.proc.stdin.on('error', () => {});
  }

  wake() {
    const waiters = this.waiters;
    this.waiters = [];
    for (const w of waiters) w();
  }

  send(line) {
    if (this.exited) return;
    this.proc.stdin.write(line + '\n');
  }

  // Resolves with the first line matching re (all lines read are dropped).
  async expect(re, timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      while (this.lines.length) {
        const line = this.lines.shift();
        const m = line.match(re);
        if (m) return m;
      }
      if (this.exited) throw new Error(`${this.path} exited (${JSON.stringify(this.exited)})`);
      const left = deadline - Date.now();
      if (left <= 0) throw new Error(`${this.path}: no ${re} within ${timeoutMs} ms`);
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, left);
        this.waiters.push(() => { clearTimeout(timer); resolve(); });
      });
    }
  }

  async start() {
    this.send('uci');
    await this.expect(/^uciok$/, 30000);
    for (const option of this.options) {
      const [name, value] = option.split('=');
      this.send(`setoption name ${name} value ${value}`);
    }
    await this.ready();
  }

  async ready() {
    this.send('isready');
    await this.expect(/^readyok$/, 30000);
  }

  async quit() {
    this.send('quit');
    const deadline = Date.now() + 5000;
    while (!this.exited && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    if (!this.exited) this.proc.kill();
    return this.exited;
  }
}

function uciToMove(text) {
  const m = text.match(/^([a-h][1-8])([a-h][1-8])([qrbn])?$/);
  if (!m) return null;
  return { from: m[1], to: m[2], promotion: m[3] };
}

async function playGame(args, engines, engineIsWhite, round) {
  const chess = new Chess();
  const uciMoves = [];
  const clock = [args.baseMs, args.baseMs];  // White, Black
  const white = engineIsWhite ? engines.engine : engines.opponent;
  const black = engineIsWhite ? engines.opponent : engines.engine;
  for (const e of [white, black]) {
    e.send('ucinewgame');
    await e.ready();
  }
  let result = '*', reason = '', fault = null;
  while (true) {
    if (chess.isGameOver()) {
      if (chess.isCheckmate()) { result = chess.turn() === 'w' ? '0-1' : '1-0'; reason = 'checkmate'; }
      else { result = '1/2-1/2'; reason = chess.isStalemate() ? 'stalemate' : chess.isThreefoldRepetition() ? 'repetition' : chess.isInsufficientMaterial() ? 'insufficient material' : 'fifty moves'; }
      break;
    }
    if (uciMoves.length >= args.maxPlies) { result = '1/2-1/2'; reason = 'adjudicated: move limit'; break; }
    const side = chess.turn() === 'w' ? 0 : 1;
    const mover = side === 0 ? white : black;
    const isEngine = mover === engines.engine;
    const position = 'position startpos' + (uciMoves.length ? ' moves ' + uciMoves.join(' ') : '');
    mover.send(position);
    const started = Date.now();
    mover.send(`go wtime ${Math.max(1, clock[0])} btime ${Math.max(1, clock[1])} winc ${args.incMs} binc ${args.incMs}`);
    let m;
    try {
      m = await mover.expect(/^bestmove\s+(\S+)/, clock[side] + 5000);
    } catch (e) {
      fault = `${isEngine ? 'engine' : 'opponent'} failed: ${e.message}`;
      result = side === 0 ? '0-1' : '1-0';
      reason = 'no answer';
      break;
    }
    const used = Date.now() - started;
    clock[side] -= used;
    if (clock[side] < 0) {
      result = side === 0 ? '0-1' : '1-0';
      reason = `time forfeit (${isEngine ? 'engine' : 'opponent'}, ${-clock[side]} ms over)`;
      if (isEngine) fault = reason;
      break;
    }
    clock[side] += args.incMs;
    const text = m[1];
    const move = uciToMove(text);
    let played = null;
    try { played = move && chess.move(move); } catch (e) { played = null; }
    if (!played) {
      result = side === 0 ? '0-1' : '1-0';
      reason = `illegal move ${text} by ${isEngine ? 'engine' : 'opponent'} after ${uciMoves.join(' ')}`;
      if (isEngine) fault = reason;
      break;
    }
    uciMoves.push(text);
  }
  chess.header('Event', 'TOLVAN match', 'Round', String(round),
               'White', engineIsWhite ? 'engine' : 'opponent', 'Black', engineIsWhite ? 'opponent' : 'engine',
               'Result', result, 'Termination', reason);
  return { result, reason, fault, pgn: chess.pgn() + (chess.pgn().endsWith(result) ? '' : ' ' + result), plies: uciMoves.length, engineIsWhite };
}

async function main() {
  const args = parseArgs(process.argv);
  const engines = { engine: new UciEngine(args.engine, args.engineOptions),
                    opponent: new UciEngine(args.opponent, args.opponentOptions) };
  await engines.engine.start();
  await engines.opponent.start();
  const score = { win: 0, draw: 0, loss: 0 };
  const pgns = [];
  let faults = 0;
  for (let g = 0; g < args.games; g++) {
    const engineIsWhite = g % 2 === 0;
    const game = await playGame(args, engines, engineIsWhite, g + 1);
    pgns.push(game.pgn);
    const engineWon = (game.result === '1-0' && engineIsWhite) || (game.result === '0-1' && !engineIsWhite);
    if (game.result === '1/2-1/2') score.draw++; else if (engineWon) score.win++; else score.loss++;
    console.log(`game ${g + 1}: engine ${engineIsWhite ? 'White' : 'Black'}, ${game.result} (${game.reason}), ${game.plies} plies`);
    if (game.fault) { faults++; console.log('FAULT: ' + game.fault); }
    if (game.fault && engines.engine.exited) break;
  }
  const exitInfo = await engines.engine.quit();
  await engines.opponent.quit();
  if (args.pgn) fs.writeFileSync(args.pgn, pgns.join('\n\n') + '\n');
  console.log(`engine: +${score.win} =${score.draw} -${score.loss}`);
  if (exitInfo && exitInfo.code !== 0) { faults++; console.log(`FAULT: engine exit ${JSON.stringify(exitInfo)}`); }
  process.exit(faults ? 1 : 0);
}

main().catch((e) => { console.error(e.stack || String(e)); process.exit(1); });
