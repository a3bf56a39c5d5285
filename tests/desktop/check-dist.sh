#!/usr/bin/env bash
# The desktop entry offers exactly what the plug-ins open, and every icon size is the
# size it claims.
set -euo pipefail
src=$1
entry=$src/dist/org.example.Sorvane.desktop
fail() { echo "FAIL: $*" >&2; exit 1; }

grep -qx 'Exec=sorvane %U' "$entry" || fail "Exec line"
grep -qx 'Icon=sorvane' "$entry" || fail "Icon line"
grep -q '^Name\[ja\]=' "$entry" && grep -q '^Comment\[ja\]=' "$entry" || fail "Japanese name/comment"

# Each extension a shipped plug-in declares has a MIME type in the entry.
declare -A mime=(
  [m4a]=audio/mp4 [mp4]=audio/mp4 [aac]=audio/aac [m4b]=audio/x-m4b [m4r]=audio/mp4 [m4v]=audio/mp4
  [mp3]=audio/mpeg [mp2]=audio/mp2 [flac]=audio/flac [ogg]=audio/ogg [oga]=audio/ogg
  [opus]=audio/x-opus+ogg [spx]=audio/x-speex [wav]=audio/x-wav [aif]=audio/x-aiff [aiff]=audio/x-aiff
  [ape]=audio/x-ape [wv]=audio/x-wavpack [mpc]=audio/x-musepack [tta]=audio/x-tta [wma]=audio/x-ms-wma
)
types=$(sed -n 's/^MimeType=//p' "$entry" | tr ';' '\n')
exts=$(grep -ho '"\(\.[a-z0-9]\+,\)*\.[a-z0-9]\+"' "$src/plugins/mp4tag/Mp4Plugin.cpp" "$src/plugins/tagformats/Plugin.cpp" |
       tr -d '"' | tr ',' '\n' | sed 's/^\.//')
[[ -n $exts ]] || fail "no extensions found in the plug-ins"
for e in $exts; do
  [[ -n ${mime[$e]:-} ]] || fail "extension .$e has no MIME type in this check"
  grep -qx "${mime[$e]}" <<<"$types" || fail "MimeType lacks ${mime[$e]} (.$e)"
done

for s in 16 22 24 32 48 64 128 256; do
  f=$src/dist/icons/sorvane-$s.png
  # PNG header: width and height are the big-endian words at bytes 16 and 20.
  read -r w h < <(od -An -tu1 -j16 -N8 "$f" | awk '{print $3*256+$4, $7*256+$8}')
  [[ $w == "$s" && $h == "$s" ]] || fail "$f is ${w}x${h}"
done
echo OK
