#!/usr/bin/env bash
# Refreshes the translation sources from the code: new texts appear as
# unfinished entries to translate, texts gone from the code are dropped.
set -euo pipefail
cd "$(dirname "$0")/.."
lupdate -silent -no-obsolete -locations none -extensions cpp,h,ui tester -ts translations/tester_de.ts
lupdate -silent -no-obsolete -locations none -extensions cpp,h,ui -tr-function-alias tr+=text updater -ts translations/telvo_de.ts
for ts in translations/*.ts; do
  left=$(grep -c 'type="unfinished"' "$ts" || true)
  echo "$ts: $left unfinished"
done
