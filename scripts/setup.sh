# Shared by ./run and ./test: the Debian packages Harvix needs, and the build.
HARVIX_PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev libgl-dev
  # The status window's transfer-rate chart.
  qt6-charts-dev
  # The browser pane.
  qt6-webengine-dev
  libcurl4-openssl-dev libzip-dev zlib1g-dev libdeflate-dev
  libgtest-dev libgmock-dev libbenchmark-dev libgumbo-dev
  libssl-dev
  # The tests check archives with other readers than our own.
  unzip python3
  # A mirror is compared with the live site in a browser's screenshots.
  chromium
)

# Only scripts/screenshots.sh needs these: a virtual display, a window
# manager, a screen grabber and a way to type into the window.
HARVIX_SCREENSHOT_PACKAGES=(xvfb openbox imagemagick xdotool)

# Installs what is missing of the lists given (default: HARVIX_PACKAGES).
harvix_setup() {
  local missing=()
  local p
  local wanted=("$@")
  [ ${#wanted[@]} -eq 0 ] && wanted=("${HARVIX_PACKAGES[@]}")
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

# Builds the targets given, or everything (tests and benchmarks included).
harvix_build() {
  if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
  fi
  if [ $# -gt 0 ]; then
    cmake --build build -j "$(nproc)" --target "$@"
  else
    cmake --build build -j "$(nproc)"
  fi
}
