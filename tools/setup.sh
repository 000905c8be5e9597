#!/bin/sh
# Set-up from a fresh Debian machine: installs what is missing in one apt-get install,
# then `demo` builds the programs and runs the demo, and `test` runs the whole suite
# (tests with the golden corpus and ThreadSanitizer, sanitizers, fuzz smoke run,
# benchmark build, and the Windows cross-build with its suite under Wine and its zip) as
# well. POSIX sh: make may not be there yet.
# Usage: sh tools/setup.sh demo|test
set -u
cd "$(dirname "$0")/.." || exit 1

what=${1:-}
case $what in
  demo | test) ;;
  *) echo "usage: sh tools/setup.sh demo|test" >&2; exit 2 ;;
esac

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }

# The clang runtime (libFuzzer and the sanitizers) is only recommended by clang, and its
# package carries clang's version in its name.
clang_runtime() {
  v=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p')
  echo "libclang-rt-${v:-14}-dev"
}

wanted="make cmake g++ libxxhash-dev"
[ "$what" = test ] && wanted="$wanted libgtest-dev python3 clang RUNTIME libbenchmark-dev
  g++-mingw-w64-x86-64-posix wine googletest graphviz"

missing() {
  for p in $wanted; do
    [ "$p" = RUNTIME ] && p=$(clang_runtime)
    installed "$p" || printf '%s ' "$p"
  done
}

need=$(missing)
if [ -n "$need" ]; then
  command -v apt-get >/dev/null || { echo "setup: apt-get not found; install: $need" >&2; exit 1; }
  sudo=
  if [ "$(id -u)" != 0 ]; then
    command -v sudo >/dev/null || { echo "setup: run as root (or install sudo) to install: $need" >&2; exit 1; }
    sudo=sudo
  fi
  echo "setup: updating the package lists"
  $sudo apt-get update -qq || exit 1
  need=$(missing)  # the runtime's name is known only with the lists
  echo "setup: installing $need"
  # shellcheck disable=SC2086 # $need is a list of package names
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o Dpkg::Use-Pty=0 \
    --no-install-recommends $need </dev/null || exit 1
fi

step() {
  echo
  echo "== setup: $*"
  "$@" || { echo "setup: '$*' failed" >&2; exit 1; }
}

step make run
if [ "$what" = test ]; then
  step make test
  step make sanitize
  step make fuzz
  step make bench-build
  step make windows-test
  step make windows
fi
echo
echo "setup: $what done"
