#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from what clang-format makes of it
# (.clang-format at the top). Lists the files that differ.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find src tests bench fuzz -name '*.cpp' -o -name '*.h')
fi
# One clang-format for all files; it names each difference as "<file>:<line>:<col>: error:".
report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1 || true)
mapfile -t differ < <(printf '%s\n' "$report" | grep -oE '^[^:]+:[0-9]+:[0-9]+: error' | cut -d: -f1 | sort -u)
if [ ${#differ[@]} -gt 0 ]; then
  echo "check_format: these files differ from clang-format's layout (run clang-format -i on them):"
  printf '  %s\n' "${differ[@]}"
  exit 1
fi
echo "check_format: ${#files[@]} files formatted"
