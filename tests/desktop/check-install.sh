#!/usr/bin/env bash
# cmake --install into a throwaway prefix: every file in its FHS place, and the installed
# sorvane-cli finds the plug-ins from its own location, with no plugins/ beside it.
set -euo pipefail
build=$1
corpus=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
root=$(mktemp -d)
trap 'chmod -R u+w "$root"; rm -rf "$root"' EXIT
prefix=$root/usr
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/sorvane bin/sorvane-cli lib/sorvane/plugins/mp4tag.so lib/sorvane/plugins/tagformats.so \
         include/sorvane/TagEditorLibConsts.h include/sorvane/TagEditorLibAddinConsts.h \
         share/applications/org.example.Sorvane.desktop share/metainfo/org.example.Sorvane.metainfo.xml \
         share/icons/hicolor/scalable/apps/sorvane.svg share/icons/hicolor/16x16/apps/sorvane.png \
         share/icons/hicolor/256x256/apps/sorvane.png; do
  [[ -e $prefix/$f ]] || fail "missing $f"
done
[[ ! -e $prefix/bin/plugins ]] || fail "plug-ins beside the installed program"

# Installed files are read-only, as under /usr; the tools still run and keep settings in
# the user's folder.
chmod -R a-w "$prefix"
export XDG_CONFIG_HOME=$root/config
out=$("$prefix/bin/sorvane-cli" plugins)
grep -q 'mp4tag.so' <<<"$out" || fail "sorvane-cli plugins: $out"
grep -q 'tagformats.so' <<<"$out" || fail "sorvane-cli plugins: $out"
m4a=$(find "$corpus/mp4" -name '*.m4a' 2>/dev/null | sort | head -n1 || true)
if [[ -n $m4a ]]; then
  "$prefix/bin/sorvane-cli" tags "$m4a" >/dev/null || fail "sorvane-cli tags from the installed place"
fi
"$prefix/bin/sorvane" --version | grep -q '^sorvane [0-9]' || fail "sorvane --version"
"$prefix/bin/sorvane" --help | grep -q '^usage: sorvane \[FOLDER | FILE...\]' || fail "sorvane --help"
if "$prefix/bin/sorvane" --no-such-option 2>/dev/null; then fail "unknown option accepted"; fi
# A missing file is refused without a display.
status=0
QT_QPA_PLATFORM=xcb DISPLAY= "$prefix/bin/sorvane" "$root/missing.m4a" 2>/dev/null || status=$?
[[ $status == 2 ]] || fail "missing file: exit $status"
find "$prefix" -name config.ini | grep -q . && fail "config.ini written under the prefix"
echo OK
