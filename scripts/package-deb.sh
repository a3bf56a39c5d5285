#!/usr/bin/env bash
# Builds the Debian package into build-deb/ (release build, no tests) and checks it with
# dpkg-deb: the files in their places under /usr and the dependencies dpkg-shlibdeps found.
# Usage: scripts/package-deb.sh            builds, then checks
#        scripts/package-deb.sh --check F  checks the package F only
set -euo pipefail
cd "$(dirname "$0")/.."

check() {
  local deb=$1
  local fail=0
  local files
  files=$(dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|')
  for f in /usr/bin/sorvane /usr/bin/sorvane-cli \
           /usr/lib/sorvane/plugins/mp4tag.so /usr/lib/sorvane/plugins/tagformats.so \
           /usr/include/sorvane/TagEditorLibConsts.h /usr/include/sorvane/TagEditorLibAddinConsts.h \
           /usr/share/applications/org.example.Sorvane.desktop \
           /usr/share/metainfo/org.example.Sorvane.metainfo.xml \
           /usr/share/icons/hicolor/scalable/apps/sorvane.svg \
           /usr/share/icons/hicolor/48x48/apps/sorvane.png; do
    grep -qx "$f" <<<"$files" || { echo "missing in package: $f" >&2; fail=1; }
  done
  local depends
  depends=$(dpkg-deb --field "$deb" Depends)
  echo "Depends: $depends"
  # What the binaries link: Qt widgets, libcurl, TagLib, uchardet, the C++ runtime.
  for lib in libqt6widgets6 libqt6core6 libcurl4 libtag1v5 libuchardet0 libstdc++6 libc6; do
    grep -q "\b$lib\b" <<<"$depends" || { echo "Depends lacks $lib" >&2; fail=1; }
  done
  # A release package must not pull in the sanitizer runtimes.
  if grep -q 'libasan\|libubsan' <<<"$depends"; then echo "Depends names a sanitizer runtime" >&2; fail=1; fi
  [[ $(dpkg-deb --field "$deb" Package) == sorvane ]] || { echo "package name" >&2; fail=1; }
  return $fail
}

if [[ "${1:-}" == "--check" ]]; then
  check "$2"
  exit
fi

bash scripts/setup-deps.sh --test
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DSORVANE_BUILD_TESTS=OFF -DSORVANE_BUILD_BENCH=OFF -DSORVANE_SANITIZE=OFF > /dev/null
cmake --build build-deb
(cd build-deb && cpack -G DEB)
deb=$(ls -t build-deb/sorvane_*.deb | head -n1)
check "$deb"
echo "package: $deb"
