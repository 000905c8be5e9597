#!/bin/sh
# The demo under Wine beside the demo on Linux: the same libraries byte for byte, and the
# same listings once each run's directory and the old library's time stamp are taken
# out. Fails on any difference. Usage: sh tools/windemo.sh LINUX-BUILD WINDOWS-BUILD
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
lin=$(cd "$1" && pwd) || exit 1
win=$(cd "$2" && pwd) || exit 1
out=$(mktemp -d) || exit 1
trap 'rm -rf "$out"' EXIT
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8  # as cmake/wine-run.sh

# A build directory whose programs are the Windows ones under Wine, as demo.sh finds them.
mkdir -p "$out/wine-build/zkobj" "$out/linux" "$out/wine"
for p in tavo mkdemo zkobj/zkobj; do
  printf '#!/bin/sh\nexec wine "%s.exe" "$@"\n' "$win/$p" > "$out/wine-build/$p"
  chmod +x "$out/wine-build/$p"
done
(cd "$out/linux" && sh "$top/tools/demo.sh" "$lin" > listing 2>&1) || { echo "windemo: the demo failed on Linux"; exit 1; }
(cd "$out/wine" && sh "$top/tools/demo.sh" "$out/wine-build" > listing 2>&1) || {
  cat "$out/wine/listing"; echo "windemo: the demo failed under Wine"; exit 1; }

failed=0
for f in "$out/linux/demo/"*; do
  name=$(basename "$f")
  cmp -s "$f" "$out/wine/demo/$name" || { echo "windemo: $name differs"; failed=1; }
done
# The header's full path in upper case (Wine's has a drive), then its date and time.
shown() {
  dir=$(printf '%s' "$2" | tr a-z A-Z)
  sed -e "s#$1$dir/#DEMO/#g" -e 's#^\(--   TAVO .* file: DEMO/[^ ]*\)   .*#\1#' \
      -e '/^total /d' -e '/^-rw/d' "$3"
}
shown "" "$out/linux/demo" "$out/linux/listing" > "$out/linux.shown"
shown "Z:" "$out/wine/demo" "$out/wine/listing" > "$out/wine.shown"
diff "$out/linux.shown" "$out/wine.shown" || { echo "windemo: the listings differ"; failed=1; }
[ $failed = 0 ] && echo "windemo: the same libraries and listings under Wine as on Linux"
exit $failed
