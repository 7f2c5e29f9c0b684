#!/usr/bin/env bash
# Checks that the project's C++ sources are formatted as .clang-format says, and names each file
# that is not (clang-format -i FILE mends it).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh clang-format
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${files[@]}" 2>/dev/null; then
  clang-format --dry-run "${files[@]}" 2>&1 | grep -o '^[^:]*' | sort -u | sed 's/^/not formatted: /'
  exit 1
fi
echo "Formatted: ${#files[@]} sources"
