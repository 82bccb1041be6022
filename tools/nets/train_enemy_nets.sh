#!/usr/bin/env bash
# Trains the enemies' nets into data/nets/ (eraser.000 .. 003,
# aastation.000 .. 003). Needs g++ and libfann-dev.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++17 "$root/tools/nets/train_enemy_nets.cpp" -lfloatfann -o "$work/train_enemy_nets"
mkdir -p "$root/data/nets"
"$work/train_enemy_nets" "$root/data/nets"
