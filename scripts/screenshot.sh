#!/usr/bin/env bash
# Starts the editor under Xvfb on a home folder holding a few tagged M4A files and saves
# a screenshot of the screen: a quick check that the window and its Japanese texts render.
# Usage: scripts/screenshot.sh [out.png]   (needs the packages of scripts/setup-deps.sh --test)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/screenshot.png}")
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_BUILD_TESTS=OFF -DSORVANE_BUILD_BENCH=OFF > /dev/null
cmake --build build --target sorvane mp4tag

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/Music"
i=1
for title in "朝の歌" "海辺にて" "Night Drive"; do
  ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=1" -c:a aac \
    -metadata title="$title" -metadata artist="テスト楽団" -metadata album="サンプル集" \
    -metadata track="$i" -metadata date=2026 "$home/Music/$title.m4a"
  i=$((i + 1))
done

mkdir -p "$(dirname "$out")"
HOME="$home/Music" xvfb-run -a -s "-screen 0 1024x600x24" bash -c '
  build/bin/sorvane & pid=$!
  sleep 6
  import -window root "$0"
  kill $pid; wait $pid 2>/dev/null || true' "$out"
echo "screenshot: $out"
