#!/usr/bin/env bash
# Each manual page renders through man(1) to some text, without a warning from groff.
set -euo pipefail
for page in "$@"; do
  errors=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  if [ -n "$errors" ]; then
    echo "$page: $errors" >&2
    exit 1
  fi
  lines=$(MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null | wc -l)
  if [ "$lines" -lt 50 ]; then
    echo "$page: only $lines lines" >&2
    exit 1
  fi
done
