#!/usr/bin/env bash
# Refreshes the translation sources from the code: new texts appear as
# unfinished entries to translate, texts gone from the code are dropped.
# Usage: update-translations.sh [folder of the .ts files, default translations]
# ($LUPDATE names the lupdate to use.)
set -euo pipefail
root=$(realpath "$(dirname "$0")/..")
dir=$(realpath "${1:-$root/translations}")
lupdate=${LUPDATE:-lupdate}
cd "$root"
"$lupdate" -silent -no-obsolete -locations none -extensions cpp,h,ui tester -ts "$dir/tester_de.ts"
"$lupdate" -silent -no-obsolete -locations none -extensions cpp,h,ui -tr-function-alias tr+=text updater -ts "$dir/telvo_de.ts"
for ts in "$dir"/*.ts; do
  left=$(grep -c 'type="unfinished"' "$ts" || true)
  echo "$ts: $left unfinished"
done
