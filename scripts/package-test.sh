#!/usr/bin/env bash
# Builds the Debian package, checks it with dpkg-deb, then installs it into a throwaway
# Debian 12 root made with debootstrap and uses it there as a user would: the command-line
# tool lists the plug-ins and reads a file, the desktop entry and icon are in place, and the
# program opens a folder given on its command line (under Xvfb, closed with Alt+F4; the folder
# it opened is then the one remembered in its settings).
#
# The chroot part needs root and debootstrap; without them only the dpkg-deb check runs.
# The minimal root is cached as a tarball in ${XDG_CACHE_HOME:-~/.cache}/sorvane/ so that
# later runs skip debootstrap. SORVANE_SKIP_CHROOT=1 skips the chroot part.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/package-deb.sh
deb=$(realpath "$(ls -t build-deb/sorvane_*.deb | head -n1)")

if [[ "${SORVANE_SKIP_CHROOT:-}" == 1 ]]; then
  echo "package-test: chroot install skipped (SORVANE_SKIP_CHROOT=1)"
  exit 0
fi
if [[ $(id -u) -ne 0 ]] || ! command -v debootstrap > /dev/null; then
  echo "package-test: chroot install skipped (needs root and debootstrap)"
  exit 0
fi

cache=${XDG_CACHE_HOME:-$HOME/.cache}/sorvane
base=$cache/bookworm-minbase.tar
mirror=${SORVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}
mkdir -p "$cache"
if [[ ! -s $base ]]; then
  echo "package-test: making a Debian 12 root (debootstrap, once)"
  fresh=$(mktemp -d)
  chmod 755 "$fresh" # mktemp makes 0700, and the tarball stores the root's mode as "./"
  debootstrap --variant=minbase bookworm "$fresh" "$mirror" > "$cache/debootstrap.log" 2>&1 ||
    { tail -n 20 "$cache/debootstrap.log" >&2; rm -rf "$fresh"; exit 1; }
  tar -C "$fresh" -cf "$base.part" . && mv "$base.part" "$base"
  rm -rf "$fresh"
fi

root=$(mktemp -d /tmp/sorvane-pkgroot.XXXXXX)
cleanup() {
  # Lazy unmounts detach at once even while a leftover process still holds them; the
  # removal never crosses into a mount (the host's /dev is bound into the root).
  umount -l "$root/proc" 2> /dev/null || true
  umount -l "$root/dev" 2> /dev/null || true
  rm -rf --one-file-system "$root" 2> /dev/null || true
}
trap cleanup EXIT
tar -C "$root" -xf "$base"
# Whatever mode the cached tarball gave "./" (a 0700 mktemp folder, say), the root of a
# system is 0755, or no unprivileged user inside can reach a single file.
chmod 755 "$root"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/sorvane.deb"

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
as_user() {
  chroot --userspec=1000:1000 "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/home/user \
    LANG=C.UTF-8 XDG_RUNTIME_DIR=/tmp/run-user "$@"
}

echo "package-test: installing the package with apt (dependencies from the archive)"
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  /tmp/sorvane.deb xvfb xauth xdotool > "$root/tmp/apt.log" 2>&1 ||
  { tail -n 30 "$root/tmp/apt.log" >&2; exit 1; }

in_root useradd -m -u 1000 user
mkdir -p "$root/home/user/Music/album" && install -d -m 700 "$root/tmp/run-user"
i=1
for title in "朝の歌" "Night Drive"; do
  ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=1" -c:a aac \
    -metadata title="$title" -metadata artist="テスト楽団" -metadata track="$i" \
    "$root/home/user/Music/album/$i.m4a"
  i=$((i + 1))
done
in_root chown -R user:user /home/user /tmp/run-user

fail=0
check() {  # check DESCRIPTION COMMAND...: runs the command, reports and remembers a failure
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; fail=1; fi
}

plugins=$(as_user sorvane-cli plugins 2>&1) || true
check "sorvane-cli plugins lists both plug-ins" \
  bash -c 'grep -q mp4tag <<<"$1" && grep -q tagformats <<<"$1"' _ "$plugins"
tags=$(as_user sorvane-cli tags /home/user/Music/album 2>&1) || true
check "sorvane-cli tags reads the installed plug-in's files" bash -c 'grep -q "朝の歌" <<<"$1"' _ "$tags"
check "sorvane --version" as_user sorvane --version
check "desktop entry installed" test -f "$root/usr/share/applications/org.example.Sorvane.desktop"
check "menu entry names Sorvane and its icon" bash -c \
  'grep -qx "Name=Sorvane" "$1" && grep -qx "Icon=sorvane" "$1"' _ "$root/usr/share/applications/org.example.Sorvane.desktop"
check "icon installed" test -f "$root/usr/share/icons/hicolor/scalable/apps/sorvane.svg"
check "metainfo installed" test -f "$root/usr/share/metainfo/org.example.Sorvane.metainfo.xml"

# The window: open the folder, close with Alt+F4, and find it remembered as the last folder.
as_user xvfb-run -a -s "-screen 0 1024x700x24" bash -c '
  sorvane /home/user/Music/album > /tmp/sorvane-gui.log 2>&1 & pid=$!
  for _ in $(seq 1 40); do
    win=$(xdotool search --onlyvisible --name "^Sorvane" 2> /dev/null | head -n1) && [ -n "$win" ] && break
    sleep 0.5
  done
  sleep 2
  if [ -n "$win" ]; then xdotool windowfocus --sync "$win" key alt+F4; fi
  for _ in $(seq 1 20); do kill -0 $pid 2> /dev/null || break; sleep 0.5; done
  kill $pid 2> /dev/null || true
  wait $pid 2> /dev/null || true' || true
config=$root/home/user/.config/sorvane/config.ini
check "sorvane opened the folder given on its command line" \
  grep -q "LastFolder=/home/user/Music/album" "$config"
[[ $fail == 0 ]] || { cat "$root/tmp/sorvane-gui.log" >&2 2> /dev/null || true; exit 1; }
echo "package-test: $(basename "$deb") installs and works on Debian 12"
