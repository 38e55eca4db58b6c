#!/usr/bin/env bash
# Renders a run report in headless Chromium (Debian's chromium) and writes a
# screenshot: proof that a real browser opens the page without error, and the
# picture shown in the README. Installs chromium when it is missing.
#   scripts/render-report.sh report.html screenshot.png [width]
set -euo pipefail
report=$(realpath "$1")
shot=$(realpath -m "$2")
width=${3:-900}

if ! command -v chromium >/dev/null 2>&1; then
  echo "Installing chromium"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq chromium >/dev/null
fi

profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
rm -f "$shot"
# A tall window holds the whole page; the closed network of a build machine
# makes the background services fail, so they are switched off.
timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync --hide-scrollbars \
  --user-data-dir="$profile" --window-size="$width,4200" --screenshot="$shot" "file://$report" \
  >"$profile/chromium.log" 2>&1 || { cat "$profile/chromium.log"; exit 1; }
[ -s "$shot" ] || { echo "no screenshot written"; cat "$profile/chromium.log"; exit 1; }
echo "rendered $1 to $2"
