#!/usr/bin/env bash
# Runs the checks of .clang-tidy on the sources of src/ that the Linux build compiles, with the
# compile commands of build/ (the default preset writes them), without the warning options that
# only GCC knows; any finding fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh clang-tidy
[ -f build/compile_commands.json ] || cmake --preset default >/dev/null
mapfile -t files < <(git ls-files 'src/*.cpp' | grep -v '_win32\.cpp$')
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p build --quiet \
  --extra-arg=-Wno-unknown-warning-option 2>/dev/null
echo "Tidy: ${#files[@]} sources"
