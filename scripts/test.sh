#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. The libFuzzer targets are built with
# clang and run briefly first, so they keep compiling and stay clean.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh --test

# Fuzz smoke run: a few seconds per target, seeded with the MP4 corpus when it is there.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSORVANE_BUILD_FUZZ=ON -DSORVANE_BUILD_TESTS=OFF -DSORVANE_BUILD_UI=OFF -DSORVANE_BUILD_BENCH=OFF > /dev/null
cmake --build build-fuzz --target mp4_read_fuzz mp4_write_fuzz tagformats_fuzz jpeg_check_fuzz journal_parse_fuzz \
  picture_header_fuzz
for target in mp4_read_fuzz mp4_write_fuzz tagformats_fuzz jpeg_check_fuzz journal_parse_fuzz picture_header_fuzz; do
  seeds=()
  case $target in
    mp4_*) [[ -d ../shared/corpus/mp4 ]] && seeds+=(../shared/corpus/mp4) ;;
    jpeg_* | picture_*)
      # A small picture made on the spot to start from.
      seeds+=("$(mktemp -d)")
      ffmpeg -loglevel error -f lavfi -i color=c=red:s=24x16 -frames:v 1 "${seeds[0]}/seed.jpg" || true ;;
    *) [[ -d ../shared/corpus/other ]] && seeds+=(../shared/corpus/other) ;;
  esac
  work=$(mktemp -d)
  echo "fuzz: $target"
  build-fuzz/bin/$target -max_total_time="${SORVANE_FUZZ_SECONDS:-20}" -print_final_stats=0 "$work" "${seeds[@]}" 2>&1 | tail -n 1
  rm -rf "$work"
  if [[ $target == jpeg_* || $target == picture_* ]]; then rm -rf "${seeds[0]}"; fi
done

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORVANE_SANITIZE=ON
cmake --build build-test
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build-test --output-on-failure -j "$(nproc)" "$@"
