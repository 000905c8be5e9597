#!/bin/sh
# Installs the package in a fresh Debian 12 root, uses both programs, their manual and
# their bash completion there, and removes it again; as root:
#   sh tools/debroot.sh ROOT build-release/tavo_1.18_amd64.deb
# A ROOT that does not exist yet is made first with mmdebstrap (apt-get install
# mmdebstrap), with bash-completion and man-db in it.
root=$1 deb=$2
set -e
[ -d "$root" ] || mmdebstrap --variant=minbase --include=bash-completion,man-db bookworm "$root"
cp "$deb" "$root/tmp/tavo.deb"
mount -t proc proc "$root/proc"
trap 'umount "$root/proc"' EXIT
echo "== install"
chroot "$root" dpkg -i /tmp/tavo.deb
chroot "$root" dpkg -s tavo | grep -E '^(Status|Maintainer|Version)'
echo "== use"
chroot "$root" sh -c 'cd /tmp && rm -rf d && mkdir d && cd d &&
  zkobj build - OLDLIB.P22 <<DESC
module 1 main
  code-length 4
module 0
module 2 parser
  external io 1 1
end
DESC
  printf "module 2 parser\n  code-length 9\nmodule 3 lexer\nend\n" | zkobj build - patch.obj &&
  tavo /INSERT =NEWLIB patch.obj; echo "tavo exit $?";
  zkobj diff oldlib newlib; echo "zkobj diff exit $?";
  zkobj check --json - < newlib.P22; zkobj --version; tavo --version'
echo "== man"
chroot "$root" sh -c 'man -P cat zkobj 2>/dev/null | grep -A3 "^EXIT STATUS" | head -4'
echo "== bash completion"
chroot "$root" bash -c '
  . /usr/share/bash-completion/bash_completion
  cd /tmp/d
  for line in "tavo /IN" "tavo /DELETE lib-" "tavo /DELETE e" "tavo /DELETE lib-newlib p" "zkobj " "zkobj diff --" "zkobj check n" "zkobj show newlib l"; do
    read -r -a COMP_WORDS <<< "$line"; [ "${line% }" != "$line" ] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()
    _completion_loader "${COMP_WORDS[0]}"
    $(complete -p "${COMP_WORDS[0]}" | sed "s/.*-F \([^ ]*\) .*/\1/") "${COMP_WORDS[0]}"
    echo "$line<TAB> -> ${COMPREPLY[*]}"
  done'
echo "== remove"
chroot "$root" dpkg -r tavo
chroot "$root" sh -c 'ls /usr/bin/tavo /usr/bin/zkobj /usr/share/bash-completion/completions/tavo /usr/share/bash-completion/completions/zkobj /usr/share/doc/tavo 2>&1 || true'
chroot "$root" dpkg -s tavo 2>&1 | head -2 || true
