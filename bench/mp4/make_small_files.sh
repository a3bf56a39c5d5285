#!/bin/sh
# Fills FOLDER with COUNT small tagged M4A files (half with the movie in front, half at the
# end), tagged through sorvane-cli, for timing `sorvane-cli tags` and the window on them.
#   bench/mp4/make_small_files.sh FOLDER COUNT BUILD_DIR
set -eu
folder=$1 count=$2 build=$3
mkdir -p "$folder"
seed=$(mktemp -d)
trap 'rm -rf "$seed"' EXIT
sine="-v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 -ac 2 -c:a aac -b:a 64k"
ffmpeg $sine -movflags +faststart "$seed/a.m4a"
ffmpeg $sine "$seed/b.m4a"
i=0
while [ "$i" -lt "$count" ]; do
    if [ $((i % 2)) -eq 0 ]; then src=a; else src=b; fi
    cp "$seed/$src.m4a" "$folder/$(printf 't%05d' "$i").m4a"
    i=$((i + 1))
done
"$build/bin/sorvane-cli" set title=Title artist=Artist album=Album track=3 year=2001 comment=bench "$folder" >/dev/null
