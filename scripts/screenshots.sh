#!/usr/bin/env bash
# Starts Harvix on a virtual display with a window manager, lets it download a
# small demo site served on 127.0.0.1, and writes PNGs of the main window idle
# and during the run (status window docked, connections window open) into
# docs/screenshots/; then scripts/window_screenshots.sh adds the status,
# connections, run and options windows on their own. Everything it writes
# besides the PNGs lives in a temporary folder that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
harvix_setup
harvix_setup "${HARVIX_SCREENSHOT_PACKAGES[@]}"
harvix_build harvix window_gallery zip_gallery

OUT=docs/screenshots
mkdir -p "$OUT"
WORK=$(mktemp -d)
PIDS=()
cleanup() {
  local p
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# The demo site: 24 pages and their pictures, each answer a little slow, so
# that the run lasts long enough to be seen.
mkdir -p "$WORK/site"
python3 - "$WORK/site" <<'PY'
import sys, pathlib
root = pathlib.Path(sys.argv[1])
links = "".join(f'<li><a href="page{i}.html">Chapter {i}</a></li>' for i in range(1, 25))
style = """body { font-family: sans-serif; margin: 0; background: #f4f1ea; color: #2b2b2b; }
header { background: #2f5d50; color: #fff; padding: 18px 32px; }
main { padding: 8px 32px; } ul { columns: 3; } li { margin: 4px 0; }
a { color: #2f5d50; } h1 { margin: 0; }"""
root.joinpath("style.css").write_text(style)
root.joinpath("index.html").write_text(
    '<html><head><title>Demo site</title><link rel="stylesheet" href="style.css"></head><body>'
    '<header><h1>The demo handbook</h1><p>Twenty-four chapters, each with its picture.</p></header>'
    f'<main><h2>Chapters</h2><ul>{links}</ul></main></body></html>')
gif = bytes.fromhex("47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b")
for i in range(1, 25):
    root.joinpath(f"page{i}.html").write_text(
        f'<html><head><link rel="stylesheet" href="style.css"></head><body><h1>Chapter {i}</h1>'
        f'<img src="pic{i}.gif"><a href="index.html">home</a></body></html>')
    root.joinpath(f"pic{i}.gif").write_bytes(gif)
PY
cat > "$WORK/serve.py" <<'PY'
import functools, http.server, sys, time
class Slow(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        time.sleep(0.4)
        super().do_GET()
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                         functools.partial(Slow, directory=sys.argv[1]))
open(sys.argv[2], "w").write(str(server.server_address[1]))
server.serve_forever()
PY
python3 "$WORK/serve.py" "$WORK/site" "$WORK/port" &
PIDS+=($!)
for _ in $(seq 50); do [ -s "$WORK/port" ] && break; sleep 0.1; done
SITE="http://127.0.0.1:$(cat "$WORK/port")/index.html"

# Where the "Personal Intranet" label and the intranet tree's first row lie
# in the 940 x 630 window at the screen's top left.
INTRANET_LABEL="432 135"
INTRANET_FIRST_ROW="775 183"

# A free display number.
DISPLAY_NO=90
while [ -e "/tmp/.X11-unix/X$DISPLAY_NO" ] || [ -e "/tmp/.X$DISPLAY_NO-lock" ]; do DISPLAY_NO=$((DISPLAY_NO + 1)); done
export DISPLAY=":$DISPLAY_NO"
Xvfb "$DISPLAY" -screen 0 960x700x24 -nolisten tcp >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
PIDS+=($!)
sleep 1

# Harvix's own folders, its window bounds and one profile.
export HOME="$WORK/home" HARVIX_HOME="$WORK/program/" HARVIX_CONFIG_DIR="$WORK/config/" XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$HOME" "$HARVIX_HOME/Profiles" "$HARVIX_CONFIG_DIR" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The home page's forward ("HOME URL") goes to its own top, so that the home
# page itself shows whether or not this machine is online.
cat > "$HARVIX_CONFIG_DIR/registry.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Brindlewood\Harvix\Settings]
"HOME URL"="#"

[HKEY_CURRENT_USER\Software\Brindlewood\Harvix\Settings\FormHarvix]
"Left"="0"
"Top"="0"
"Width"="940"
"Height"="630"
REG
cat > "$HARVIX_HOME/Profiles/Whole site.hxp" <<'HXP'
[Profile]
Profile Name=Whole site
Depth=-1
Page Location=1
Resource Location=2
HXP

# A virtual display has no GPU for the browser pane.
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu"
build/src/harvix >"$WORK/harvix.log" 2>&1 &
HARVIX_PID=$!
PIDS+=($HARVIX_PID)
# The web engine's short-lived windows may vanish while a search looks at
# them; the search is tried again until the main window is there.
WINDOW=""
for _ in $(seq 100); do
  WINDOW=$( (xdotool search --name "Harvix 3.07" 2>/dev/null || true) | head -1)
  [ -n "$WINDOW" ] && break
  sleep 0.2
done
sleep 3
# The home page fills the browser pane from the start.
import -window root "$OUT/main-idle.png"
cp "$OUT/main-idle.png" "$OUT/home-page.png"

# As a user: View > Connections, the address into the URL box, the profile
# above it, then GO.
xdotool windowactivate --sync "$WINDOW" || true
xdotool key alt+v c
sleep 1
xdotool type --delay 20 "$SITE"
xdotool key shift+Tab Down Tab Tab space
sleep 9
import -window root "$OUT/main-running.png"

# Once the copy is complete: its start page in the browser pane, typed into
# the URL box as a user would (Enter browses it).
COPY="$HOME/My Intranet/127.0.0.1¦$(cat "$WORK/port")"
for _ in $(seq 120); do [ -f "$COPY/pic24.gif" ] && [ -f "$COPY/page24.html" ] && break; sleep 1; done
sleep 3
# The connections window goes again (View > Connections), giving the pane room.
xdotool key alt+v c
sleep 1
xdotool key shift+Tab ctrl+a
xdotool type --delay 10 "file://$WORK/home/My%20Intranet/127.0.0.1%C2%A6$(cat "$WORK/port")/index.html"
xdotool key Return
sleep 3
import -window root "$OUT/browser-site.png"

# The personal intranet: its label in the top panel, then the site's folder,
# which the pane shows as a listing.
xdotool mousemove $INTRANET_LABEL click 1
sleep 2
xdotool mousemove $INTRANET_FIRST_ROW click 1
sleep 1
xdotool key Right
sleep 2
import -window root "$OUT/intranet-tree.png"

# The skin dialog (Ctrl+K): both skins listed; the arrow key previews Slate.
xdotool key ctrl+k
sleep 2
import -window root "$OUT/skin-dialog-default.png"
xdotool key Down
sleep 2
import -window root "$OUT/skin-dialog-slate.png"
xdotool key Escape
sleep 1
kill "$HARVIX_PID" 2>/dev/null || true

scripts/window_screenshots.sh build
echo "screenshots written to $OUT"
