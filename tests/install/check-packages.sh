#!/usr/bin/env bash
# Checks built packages against the installed layout: each package holds
# exactly its files of layout.txt (kind, mode, owner root, link target), and
# no package holds instalacao.ini, which every station makes for itself.
#   check-packages.sh layout.txt package.deb...
set -euo pipefail
export LC_ALL=C
layout=$1
shift
[ $# -gt 0 ] || { echo "check-packages: no package given" >&2; exit 2; }

fail=0
problem() { echo "check-packages: $*" >&2; fail=1; }

declare -A seen=()
for deb in "$@"; do
  pkg=$(dpkg-deb --field "$deb" Package)
  seen[$pkg]=1
  # What the package holds, as "kind path [target]" with its mode and owner checked.
  actual=$(dpkg-deb --contents "$deb" | awk -v deb="$deb" '
    {
      mode = $1; owner = $2; path = $6; sub(/^\./, "", path)
      if (owner != "root/root") printf "OWNER %s %s\n", owner, path
      t = substr(mode, 1, 1)
      if (t == "d") next
      if (t == "l") { print "l", path, $8; next }
      if (mode == "-rwxr-xr-x") print "x", path
      else if (mode == "-rw-r--r--") print "f", path
      else printf "MODE %s %s\n", mode, path
    }' | sort)
  expected=$(awk -v p="$pkg" '!/^#/ && $1 == p { k = $2; sub(/\?$/, "", k); print k, $3, $4 }' "$layout" |
    sed 's/ *$//' | sort)
  required=$(awk -v p="$pkg" '!/^#/ && $1 == p && $2 !~ /\?$/ { print $2, $3, $4 }' "$layout" |
    sed 's/ *$//' | sort)
  [ -n "$expected" ] || { problem "$deb: package $pkg is not in the layout"; continue; }
  # Everything held must be expected; everything required must be held.
  while IFS= read -r line; do
    [ -n "$line" ] && problem "$deb: not in the layout: $line"
  done < <(comm -23 <(echo "$actual") <(echo "$expected"))
  while IFS= read -r line; do
    [ -n "$line" ] && problem "$deb: missing: $line"
  done < <(comm -13 <(echo "$actual") <(echo "$required"))
  if dpkg-deb --contents "$deb" | grep -q 'instalacao\.ini'; then
    problem "$deb: holds an instalacao.ini"
  fi
  echo "check-packages: $pkg: $(echo "$actual" | wc -l) entries checked"
done

for pkg in $(awk '!/^#/ && NF { print $1 }' "$layout" | sort -u); do
  [ -n "${seen[$pkg]:-}" ] || problem "package $pkg was not built"
done
exit $fail
