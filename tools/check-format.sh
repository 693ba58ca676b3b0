#!/usr/bin/env bash
# Checks the repository's C++ files against its .clang-format, as
# `clang-format --dry-run -Werror` does, and names the files that differ.
#   tools/check-format.sh            fails when any file differs
#   tools/check-format.sh --report   lists them and succeeds
#   tools/check-format.sh --fix      formats them in place
# CLANG_FORMAT names another clang-format than the one on the PATH.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=check
case "${1:-}" in
  "") ;;
  --report) mode=report ;;
  --fix) mode=fix ;;
  *)
    echo "usage: tools/check-format.sh [--report | --fix]" >&2
    exit 2
    ;;
esac
clang_format=${CLANG_FORMAT:-clang-format}
command -v "$clang_format" >/dev/null || { echo "check-format: $clang_format not found" >&2; exit 2; }

# The tracked files, so that build trees and scratch files are never read.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sed 's#^\./##' | sort)
fi

if [ "$mode" = fix ]; then
  "$clang_format" -i -- "${files[@]}"
  echo "check-format: ${#files[@]} files formatted"
  exit 0
fi

bad=()
for f in "${files[@]}"; do
  "$clang_format" --dry-run -Werror -- "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -eq 0 ]; then
  echo "check-format: all ${#files[@]} C++ files as .clang-format has them"
  exit 0
fi
echo "check-format: ${#bad[@]} of ${#files[@]} C++ files differ from .clang-format (tools/check-format.sh --fix formats them):"
printf '  %s\n' "${bad[@]}"
[ "$mode" = report ]
