#!/usr/bin/env bash
# Checks that every C++ file of the tree is formatted as .clang-format says, with clang-format 19
# (the version Debian 12 and 13 both ship), so the check gives the same answer on both. With
# --fix it formats the files instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh clang-format-19
mapfile -t files < <(git ls-files '*.cpp' '*.hpp' 2>/dev/null ||
  find src tests fuzz bench -name '*.cpp' -o -name '*.hpp')
if [ "${1:-}" = --fix ]; then
  clang-format-19 -i "${files[@]}"
else
  clang-format-19 --dry-run --Werror "${files[@]}"
  echo "format: ${#files[@]} files formatted as .clang-format says"
fi
