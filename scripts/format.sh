#!/usr/bin/env bash
# Formats every C++ file of the tree with clang-format 14 and the .clang-format files of the
# tree (one for portable code, one for the Win32 layers; see docs/CONTRIBUTING.md).
# Usage: scripts/format.sh [--check]
#   --check  change nothing; list the files that are not formatted and fail if there are any
set -euo pipefail
cd "$(dirname "$0")/.."

format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  echo "format.sh: clang-format 14 is missing (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
else
  mapfile -d '' files < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0)
fi

if [ "${1:-}" = --check ]; then
  unformatted=()
  for file in "${files[@]}"; do
    "$format" --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
  done
  if [ ${#unformatted[@]} -ne 0 ]; then
    printf 'not formatted (run scripts/format.sh):\n' >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
  fi
  exit 0
fi

printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$format" -i
