#!/bin/bash
# Screenshots of the status, connections, explore, run and options windows, the
# task editor's pages and dialogs, the Tasks window docked in the main window,
# the schedule dialog and the zip windows, as a user sees them: each window of
# build/tests/window_gallery or zip_gallery under Xvfb with a window manager,
# the screen grabbed and cut to the window.
# Needs: xvfb openbox imagemagick. Usage: scripts/window_screenshots.sh [build]
# SHOTS=PATTERN takes only the screenshots whose name matches the pattern.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=docs/screenshots
mkdir -p "$out"
display=:57
while [ -e "/tmp/.X11-unix/X${display#:}" ] || [ -e "/tmp/.X${display#:}-lock" ]; do display=":$((${display#:} + 1))"; done
Xvfb $display -screen 0 1000x700x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $wm $xvfb 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display openbox >/dev/null 2>&1 &
wm=$!
sleep 1

gallery=window_gallery
shot() {  # name, seconds to wait, gallery arguments...
  local name=$1 wait=$2
  shift 2
  [[ $name == ${SHOTS:-*} ]] || return 0
  DISPLAY=$display GALLERY_SECONDS=$((wait + 2)) "$build/tests/$gallery" "$@" >/dev/null 2>&1 &
  local app=$!
  sleep "$wait"
  DISPLAY=$display import -window root "$out/$name.full.png"
  wait $app || true
  # Cut to the non-background part of the screen (the window and its frame).
  convert "$out/$name.full.png" -trim +repage "$out/$name.png"
  rm -f "$out/$name.full.png"
}

shot status-window 9 status
shot connections-window 6 connections
shot explore-window 25 explore
shot run-dialog 2 rundialog
shot options-general 2 options 0
shot options-zipfolders 2 options 3
shot options-connection 2 options 4
editor_pages=(download-urls save-to download-method filetypes followed-links url-filters include-filters
  exclude-filters advanced followed-links-adv link-conversion schedule)
for i in "${!editor_pages[@]}"; do
  shot "editor-${editor_pages[$i]}" 2 editor "$i"
done
shot account-dialog 2 account
shot save-profile-dialog 2 saveprofile
shot file-type-dialog 2 filetype
shot tasks-window 3 tasks
shot schedule-dialog 2 schedule

gallery=zip_gallery
shot zip-manager-zips 3 zips
shot zip-manager-pages 3 pages
shot zip-wizard-1 2 wizard1
shot zip-wizard-2 2 wizard2
shot zip-wizard-3 2 wizard3
shot zip-extract 3 extract
echo "written to $out"
