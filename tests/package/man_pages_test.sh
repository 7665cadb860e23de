#!/usr/bin/env bash
# Every built manual page formats without a warning from man and groff.
# Usage: man_pages_test.sh PAGE_DIR
set -euo pipefail
pages=$1
command -v man >/dev/null || { echo "man is not installed"; exit 77; }
count=0
for page in "$pages"/*.[16]; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        printf '%s:\n%s\n' "$page" "$warnings"
        exit 1
    fi
    # A page that formats to nothing is as bad as one with warnings.
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^NAME' || { echo "$page shows no NAME"; exit 1; }
    count=$((count + 1))
done
[ "$count" -eq 7 ] || { echo "expected 7 pages in $pages, found $count"; exit 1; }
echo "$count pages without warnings"
