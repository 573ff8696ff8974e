#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what the checked-in .clang-format makes of it.
# Debian 12's clang-format (14) is the reference: other versions lay out a few constructs differently.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
git ls-files -z '*.cpp' '*.h' | xargs -0 -P "$(nproc)" -n 16 clang-format --dry-run --Werror
