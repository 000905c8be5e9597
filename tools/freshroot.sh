#!/bin/sh
# The README's set-up on a fresh machine, as a container starts one: a fresh Debian 12
# root made with mmdebstrap (apt-get install mmdebstrap), a clean clone of this tree's
# last commit copied in, and `sh tools/setup.sh demo`, then `sh tools/setup.sh test`
# (or only the one named), each run as root in an empty environment (env -i, only PATH
# and HOME). As root:
#   sh tools/freshroot.sh ROOT [demo|test]
# A ROOT that exists is used again (what an earlier check installed stays); the clone
# in it is made anew. JOBS, when set, goes in too (the builds' parallel jobs, else all
# the cores). Exit code: the first failing command's, 0 when all passed.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
root=${1:?usage: sh tools/freshroot.sh ROOT [demo|test]}
only=${2:-}
case $only in
  "" | demo | test) ;;
  *) echo "usage: sh tools/freshroot.sh ROOT [demo|test]" >&2; exit 2 ;;
esac
[ "$(id -u)" = 0 ] || { echo "freshroot: run as root (chroot and mounts)" >&2; exit 2; }

if [ ! -d "$root" ]; then
  command -v mmdebstrap >/dev/null || { echo "freshroot: apt-get install mmdebstrap" >&2; exit 2; }
  mmdebstrap --variant=minbase bookworm "$root" || exit 1
fi
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null

# The suite needs what a container has: /proc, and /dev with pseudo-terminals. The
# bound /dev is a slave of the host's, so taking it down again leaves the host's as is.
# Wine's server outlives the tests (it waits for the next client) and holds /dev: it
# is stopped first, and /dev let go lazily should something else still hold it.
mkdir -p "$root/proc" "$root/dev"
cleanup() {
  [ -x "$root/usr/bin/wineserver" ] &&
    chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root wineserver -k 2>/dev/null
  umount -R "$root/dev" 2>/dev/null || umount -R -l "$root/dev"
  umount "$root/proc" 2>/dev/null || umount -l "$root/proc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mount -t proc proc "$root/proc" && mount --rbind /dev "$root/dev" &&
  mount --make-rslave "$root/dev" || { echo "freshroot: cannot mount /proc or /dev in $root" >&2; exit 1; }

rm -rf "$root/root/tavo"
git clone -q --no-hardlinks "$top" "$root/root/tavo" || exit 1
echo "freshroot: $(git -C "$root/root/tavo" log -1 --format='%h %s') in $root/root/tavo"

for what in demo test; do
  [ -n "$only" ] && [ "$only" != "$what" ] && continue
  echo "== freshroot: sh tools/setup.sh $what (env -i)"
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root ${JOBS:+JOBS=$JOBS} sh -c 'cd /root/tavo && sh tools/setup.sh "$1"' sh "$what"
  rc=$?
  [ $rc = 0 ] || { echo "freshroot: sh tools/setup.sh $what failed (exit $rc)" >&2; exit $rc; }
done
echo "freshroot: passed"
