#!/usr/bin/env bash
# Builds the page (scripts/web.sh) and runs its test in headless Chromium,
# with the pictures that the programs of build/ (or BUILD_DIR) make and
# convert:
#
#   scripts/test_web.sh [BUILD_DIR [WEB_BUILD_DIR]]
#
# ZPX_WEB_SCREENSHOT=docs/web-page.png also writes the screenshot of the
# README. The test's own packages (puppeteer-core) are installed by npm into
# WEB_BUILD_DIR/test-npm.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
web=${2:-build-web}
scripts/setup.sh web-test
scripts/web.sh "$web" >/dev/null
mkdir -p "$web/test-npm"
cp web/package.json web/package-lock.json "$web/test-npm/"
(cd "$web/test-npm" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
node tests/web/page_test.mjs "$build" "$web"
