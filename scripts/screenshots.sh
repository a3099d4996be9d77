#!/usr/bin/env bash
# Takes the README's pictures of the four pages and of a run's summary from the real window
# under Xvfb, against the sandbox, into docs/screenshots.
#   scripts/screenshots.sh [BUILD-DIR]   (default build/release)
set -euo pipefail
bin=${1:-build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
xvfb-run -a -s "-screen 0 1024x768x24" "$bin/src/gui/tessaloom-screenshots" "$work"
mkdir -p docs/screenshots
for page in start capture settings help; do
  cp "$work/page-$page.png" "docs/screenshots/page-$page.png"
done
cp "$work/run-summary.png" docs/screenshots/run-summary.png
echo "screenshots: docs/screenshots/page-{start,capture,settings,help}.png, run-summary.png"
