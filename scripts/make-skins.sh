#!/usr/bin/env bash
# Regenerates the glyphs of the shipped skins (resources/Skins/Default and
# resources/Skins/Slate) from Debian's tango-icon-theme (public domain).
# Needs: apt-get install tango-icon-theme imagemagick. The results are
# committed, so a build never needs either package.
#
# Toolbar glyphs are 24-bit BMPs whose transparent colour is their bottom-left
# pixel: every glyph is flattened onto magenta with a one-pixel magenta frame,
# so that pixel is always the key colour.
set -euo pipefail
cd "$(dirname "$0")/.."
TANGO=/usr/share/icons/Tango
[ -d "$TANGO" ] || { echo "tango-icon-theme is not installed" >&2; exit 1; }
KEY='#FF00FF'

# skin file, tango icon, size
GLYPHS=(
  "new.bmp actions/document-new 32"
  "open.bmp actions/document-open 32"
  "dwnloads.bmp places/folder-saved-search 32"
  "hxmode.bmp mimetypes/package-x-generic 32"
  "pimode.bmp places/network-workgroup 32"
  "addtocur.bmp actions/list-add 32"
  "help.bmp apps/help-browser 32"
  "download.bmp actions/go-bottom 32"
  "browser.bmp apps/internet-web-browser 22"
  "browser_back.bmp actions/go-previous 22"
  "browser_forward.bmp actions/go-next 22"
  "browser_stop.bmp actions/process-stop 22"
  "browser_refresh.bmp actions/view-refresh 22"
  "browser_home.bmp actions/go-home 22"
  "browse_harvixhome.bmp places/user-home 22"
  "browse_dailynews.bmp apps/internet-news-reader 22"
  "browse_weblinks.bmp actions/bookmark-new 22"
  "run.bmp actions/media-playback-start 22"
  "stop.bmp actions/media-playback-stop 22"
)
# Small page pictures of the skin's report pages.
PICTURES=(
  "html.gif mimetypes/text-html 16"
  "images.gif mimetypes/image-x-generic 16"
  "www.gif apps/internet-web-browser 16"
  "bullet.gif actions/go-next 16"
)

# $1 skin folder, $2 extra ImageMagick options applied to every glyph.
make_skin() {
  local dir=$1 tint=$2 entry file icon size
  mkdir -p "$dir"
  for entry in "${GLYPHS[@]}"; do
    read -r file icon size <<<"$entry"
    # shellcheck disable=SC2086
    convert "$TANGO/${size}x${size}/$icon.png" $tint -channel A -threshold 45% +channel -background "$KEY" -flatten \
      -bordercolor "$KEY" -border 1 -type TrueColor "BMP3:$dir/$file"
  done
  for entry in "${PICTURES[@]}"; do
    read -r file icon size <<<"$entry"
    # shellcheck disable=SC2086
    convert "$TANGO/${size}x${size}/$icon.png" $tint "$dir/$file"
  done
  # The run animation: the frames of tango's process-working strip.
  # Its first frame is empty and is left out; the frames sit on the main
  # window's blue, since GIF transparency would lose the dots' grey levels.
  convert "$TANGO/32x32/animations/process-working.png" -depth 8 -crop 32x32 +repage \
    -delete 0 -channel RGB -negate +channel -background "#336699" -alpha remove $tint -set delay 6 -loop 0 "$dir/hxanim.gif"
  # The bar beside the animation: a soft gradient strip.
  convert -size 200x6 gradient:"$3" "$dir/screensbar.gif"
  # The logo of the About page.
  convert "$TANGO/scalable/apps/internet-web-browser.svg" -background none -resize 64x64 $tint \
    "$dir/hxlogo.gif" 2>/dev/null ||
    convert "$TANGO/32x32/apps/internet-web-browser.png" -resize 64x64 $tint "$dir/hxlogo.gif"
}

# The Tasks window's vertical toolbar, in the default skin only (another
# skin without them falls back to these). Written on their own with
#   scripts/make-skins.sh --tasks
TASK_GLYPHS=(
  "tasknew.bmp actions/document-new"
  "categorynew.bmp actions/folder-new"
  "taskdelete.bmp actions/edit-delete"
  "taskrefresh.bmp actions/view-refresh"
  "taskproperties.bmp actions/document-properties"
  "taskrun.bmp actions/go-next"
  "taskstop.bmp actions/process-stop"
  "taskschedule.bmp mimetypes/x-office-calendar"
  "taskdetails.bmp mimetypes/x-office-document"
)
make_task_glyphs() {
  local entry file icon
  for entry in "${TASK_GLYPHS[@]}"; do
    read -r file icon <<<"$entry"
    convert "$TANGO/22x22/$icon.png" -channel A -threshold 45% +channel -background "$KEY" -flatten \
      -bordercolor "$KEY" -border 1 -type TrueColor "BMP3:resources/Skins/Default/$file"
  done
}
if [ "${1:-}" = "--tasks" ]; then
  make_task_glyphs
  echo "task glyphs written"
  exit 0
fi

make_skin resources/Skins/Default "" "#FFC000-#336699"
make_task_glyphs
# A second skin: the same drawings in cool grey, so a skin change is visible.
make_skin resources/Skins/Slate "-colorspace Gray -fill #5A7A9A -tint 60" "#C0C8D0-#404850"
echo "skins written"

# The application icon: the globe with the download arrow at its foot.
mkdir -p resources/desktop/icons
convert -background none "$TANGO/scalable/apps/internet-web-browser.svg" -resize 128x128 /tmp/harvix-globe.png 2>/dev/null ||
  convert "$TANGO/32x32/apps/internet-web-browser.png" -resize 128x128 /tmp/harvix-globe.png
convert -background none "$TANGO/scalable/actions/go-bottom.svg" -resize 72x72 /tmp/harvix-arrow.png 2>/dev/null ||
  convert "$TANGO/32x32/actions/go-bottom.png" -resize 72x72 /tmp/harvix-arrow.png
convert /tmp/harvix-globe.png /tmp/harvix-arrow.png -gravity southeast -composite resources/desktop/icons/harvix-128.png
for size in 16 32 48 64; do
  convert resources/desktop/icons/harvix-128.png -resize ${size}x${size} "resources/desktop/icons/harvix-$size.png"
done
rm -f /tmp/harvix-globe.png /tmp/harvix-arrow.png
echo "icon written"
