#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the built tests once more as a normal user (run as root, as CI does):
# permission checks that root passes over (a file with no write bits, a
# folder the user cannot write, the default folders a user must own) are
# exercised only that way. The user is a system account made for this,
# "kestrel-test"; it reads the checkout and the build and writes only ctest's
# log folder and a fresh home, temporary and runtime folder of its own,
# removed at the end. A desktop system lets every user open /dev/fuse (mode
# 0666); where this one does not, the user is let in for the run, so that the
# mount tests run as a user meets them (and skip, saying why, where FUSE
# mounts cannot be made at all).
#   KESTREL_TEST_USER=name   another existing user
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "test-user: run as root (it switches to a normal user)" >&2; exit 1; }
[ -d build/tests ] || { echo "test-user: build the tests first (scripts/build.sh)" >&2; exit 1; }

user=${KESTREL_TEST_USER:-kestrel-test}
if ! id -u "$user" >/dev/null 2>&1; then
  useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
fi

# Everything is undone on the way out, also after a failure or ^C.
scratch="" opened=() plain=() fuse_acl=0
cleanup() {
  [ -d build/Testing ] && chown -R root:root build/Testing
  case $fuse_acl in
    plain) setfacl -b /dev/fuse ;;
    extended) setfacl -x "u:$user" /dev/fuse ;;
  esac
  local i
  for i in "${!opened[@]}"; do
    if [ "${plain[$i]}" = 1 ]; then setfacl -b "${opened[$i]}"; else setfacl -x "u:$user" "${opened[$i]}"; fi
  done
  # --one-file-system: a mount a failed test left behind keeps its image.
  [ -z "$scratch" ] || rm -rf --one-file-system "$scratch"
}
trap cleanup EXIT

# The user's own home, temporary and runtime folders: the tests' private
# folders go below TMPDIR, and Qt wants a runtime folder only its owner reads.
scratch=$(mktemp -d /tmp/kestrel-test-user.XXXXXX)
mkdir "$scratch/home" "$scratch/tmp" "$scratch/run"
chown -R "$user:" "$scratch"
chmod 0700 "$scratch/home" "$scratch/tmp" "$scratch/run"
as_user() {
  runuser -u "$user" -- env -i PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 HOME="$scratch/home" \
    TMPDIR="$scratch/tmp" XDG_RUNTIME_DIR="$scratch/run" "$@"
}

# The user must reach the checkout: a folder on the way that it cannot enter
# (a home folder of mode 0700, say) is opened to it alone, until the end.
dir=$PWD
while [ "$dir" != / ]; do
  if ! as_user test -x "$dir"; then
    [ -z "$(getfacl --omit-header --skip-base "$dir" 2>/dev/null)" ] && was_plain=1 || was_plain=0
    setfacl -m "u:$user:x" "$dir" || { echo "test-user: $user cannot enter $dir and setfacl failed" >&2; exit 1; }
    opened+=("$dir") plain+=("$was_plain")
    echo "test-user: $user may pass through $dir for this run"
  fi
  dir=$(dirname "$dir")
done
as_user test -r build/CTestTestfile.cmake ||
  { echo "test-user: $user cannot read the build (made with a umask that shuts others out?)" >&2; exit 1; }

# ctest lists each binary's tests when it runs them, into the build, if the
# binary is newer than its list: list them here as root first, since the
# user cannot write there.
ctest --test-dir build -N >/dev/null

# ctest writes its logs below build/Testing; the rest of the build stays root's.
mkdir -p build/Testing
chown -R "$user" build/Testing

if [ -c /dev/fuse ] && ! as_user test -r /dev/fuse -a -w /dev/fuse; then
  [ -z "$(getfacl --omit-header --skip-base /dev/fuse 2>/dev/null)" ] && was=plain || was=extended
  if setfacl -m "u:$user:rw" /dev/fuse 2>/dev/null; then
    fuse_acl=$was
    echo "test-user: $user may open /dev/fuse for this run, as every user of a desktop system may"
  else
    echo "test-user: $user may not open /dev/fuse, so the tests that mount images skip"
  fi
fi

# Every test, as for root; the ones that watch the machine's mount list one
# at a time. Both runs, whatever the first one found.
status=0
as_user ctest --test-dir build --output-on-failure --timeout 900 -j2 -E 'Mount|Fuse' || status=1
as_user ctest --test-dir build --output-on-failure --timeout 900 -R 'Mount|Fuse' || status=1
exit $status
