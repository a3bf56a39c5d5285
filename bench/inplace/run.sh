#!/bin/bash
# Timed runs of one save command over many files, against the floor a durable copy sets
# and against mutagen's in-place save (which flushes nothing).
#
#   bench/inplace/run.sh CLI [COUNT] [FOLDER]
#
# CLI is a sorvane-cli of a Release build (its plug-ins beside it, as the build puts
# them). COUNT files (default 200) of four minutes each are made per format (M4A, MP3,
# FLAC) with ffmpeg in FOLDER (default a new folder in /tmp; give a folder on a mounted
# ext4 loop file system to measure there). Each case runs 3 times; the medians and their
# ratios are printed:
#   fits   one `sorvane-cli set title=...` over the COUNT files whose tag has room (each
#          file was saved once before, which leaves room)
#   grows  the same over fresh copies whose tag must grow
#   copy   each file copied and fsync'ed (the floor of a save that copies durably)
#   mutagen  mutagen.File(easy=True) title set and saved, per file, no flush
set -euo pipefail
cli=$(readlink -f "$1")
count=${2:-200}
root=${3:-$(mktemp -d /tmp/sorvane-bench-XXXXXX)}
mkdir -p "$root"
py=/usr/bin/python3

now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }

make_master() {  # ext codec
    ffmpeg -v error -y -f lavfi -i 'sine=frequency=440:duration=240:sample_rate=44100' \
        -f lavfi -i 'anoisesrc=duration=240:sample_rate=44100:amplitude=0.05' \
        -filter_complex amix=inputs=2 -ac 2 -c:a "$2" -metadata title=Made -metadata artist=Maker \
        "$root/master.$1"
}

fresh() {  # ext dir
    rm -rf "$2"
    mkdir -p "$2"
    for i in $(seq -w 1 "$count"); do cp "$root/master.$1" "$2/$i.$1"; done
    sync
}

printf '%-5s %10s %10s %10s %10s %8s %8s %8s\n' format fits_s grows_s copy_s mutagen_s \
    fits/copy fits/mut grows/copy
for spec in m4a:aac mp3:libmp3lame flac:flac; do
    ext=${spec%%:*}
    make_master "$ext" "${spec#*:}"
    fits=() grows=() copies=() muts=()
    for run in 1 2 3; do
        # grows: fresh files, one command
        fresh "$ext" "$root/g"
        t0=$(now); "$cli" set "title=A title the files did not have, run $run" -- "$root"/g/*."$ext"; t1=$(now)
        grows+=("$(echo "$t1 - $t0" | bc)")
        # fits: the same files again (they have room now), one command
        t0=$(now); "$cli" set "title=Another title, run $run" -- "$root"/g/*."$ext"; t1=$(now)
        fits+=("$(echo "$t1 - $t0" | bc)")
        # copy + fsync each
        t0=$(now)
        $py - "$root/g" <<'PY'
import os, shutil, sys
d = sys.argv[1]
for n in sorted(os.listdir(d)):
    src = os.path.join(d, n); dst = os.path.join(d, "." + n + ".copy")
    shutil.copyfile(src, dst)
    fd = os.open(dst, os.O_RDONLY); os.fsync(fd); os.close(fd)
    os.replace(dst, src)
PY
        t1=$(now); copies+=("$(echo "$t1 - $t0" | bc)")
        # mutagen in place (no flush)
        t0=$(now)
        $py - "$root/g" "$run" <<'PY'
import os, sys, mutagen
d = sys.argv[1]
for n in sorted(os.listdir(d)):
    f = mutagen.File(os.path.join(d, n), easy=True)
    f["title"] = "Mutagen title, run " + sys.argv[2]
    f.save()
PY
        t1=$(now); muts+=("$(echo "$t1 - $t0" | bc)")
    done
    f=$(median "${fits[@]}") g=$(median "${grows[@]}") c=$(median "${copies[@]}") m=$(median "${muts[@]}")
    printf '%-5s %10.3f %10.3f %10.3f %10.3f %8.3f %8.3f %8.3f\n' "$ext" "$f" "$g" "$c" "$m" \
        "$(echo "$f / $c" | bc -l)" "$(echo "$f / $m" | bc -l)" "$(echo "$g / $c" | bc -l)"
done
rm -rf "$root/g" "$root"/master.*
