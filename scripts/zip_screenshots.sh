#!/bin/bash
# Screenshots of the zip windows as a user sees them: the zip manager on its
# Zips and Pages tabs, the three pages of the zip wizard and the extraction
# dialog, each shown by build/tests/zip_gallery under Xvfb with a window
# manager, the screen grabbed and cut to the window.
# Needs: xvfb openbox imagemagick. Usage: scripts/zip_screenshots.sh [build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=docs/screenshots
mkdir -p "$out"
display=:58
while [ -e "/tmp/.X11-unix/X${display#:}" ] || [ -e "/tmp/.X${display#:}-lock" ]; do display=":$((${display#:} + 1))"; done
Xvfb $display -screen 0 1000x700x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $wm $xvfb 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display openbox >/dev/null 2>&1 &
wm=$!
sleep 1

shot() {  # name, seconds to wait, gallery arguments...
  local name=$1 wait=$2
  shift 2
  DISPLAY=$display GALLERY_SECONDS=$((wait + 2)) "$build/tests/zip_gallery" "$@" >/dev/null 2>&1 &
  local app=$!
  sleep "$wait"
  DISPLAY=$display import -window root "$out/$name.full.png"
  wait $app || true
  convert "$out/$name.full.png" -trim +repage "$out/$name.png"
  rm -f "$out/$name.full.png"
}

shot zip-manager-zips 3 zips
shot zip-manager-pages 3 pages
shot zip-wizard-1 2 wizard1
shot zip-wizard-2 2 wizard2
shot zip-wizard-3 2 wizard3
shot zip-extract 3 extract
echo "written to $out"
