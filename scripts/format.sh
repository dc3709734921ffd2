#!/usr/bin/env bash
# The C++ layout of .clang-format. With no argument, lists every tracked C++ file that
# clang-format would change and fails when there is one (CI runs it so); with --apply,
# rewrites them in place.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
setup_packages clang-format-14
cd "$TRUNDEL_ROOT"

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--apply" ]; then
  clang-format-14 -i --style=file "${files[@]}"
  exit 0
fi
changed=()
for file in "${files[@]}"; do
  clang-format-14 --dry-run --Werror --style=file "$file" 2>/dev/null || changed+=("$file")
done
if [ ${#changed[@]} -gt 0 ]; then
  printf 'format: clang-format would change %s\n' "${changed[@]}"
  echo "format: ${#changed[@]} files; bash scripts/format.sh --apply rewrites them"
  exit 1
fi
echo "format: every file as .clang-format lays it out"
