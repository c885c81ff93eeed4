#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian machine.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(g++ cmake make python3 libgtest-dev libgmock-dev libbenchmark-dev tcl-dev
          gaviotatb libgaviotatb-dev)
# "match": what the match tool needs besides the build; "fuzz": clang with
# libFuzzer and the sanitizer runtimes, and llvm's coverage tools; "book":
# Debian's Polyglot book (gnuchess-book) for make book, polyglot, whose
# make-book the book maker's tests and benchmark compare with, and GNU time
# for the benchmark's memory figures.
if [ "${1:-}" = match ]; then
  packages=(stockfish)
  command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
elif [ "${1:-}" = fuzz ]; then
  packages=(clang-14 libclang-rt-14-dev llvm-14)
elif [ "${1:-}" = book ]; then
  packages=(gnuchess-book polyglot time)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
