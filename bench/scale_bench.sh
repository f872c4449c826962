#!/usr/bin/env bash
# Whether a whole-site mirror costs the same per request on a site ten times
# larger. Two sites of bench/mirror_site.py (SMALL and LARGE pages), each
# served by its own nginx on 127.0.0.1, are mirrored with `harvix-cli get
# --pace 0` in alternating rounds (small, large, small, large, ...), so both
# sizes see the same load of the machine. Per size it prints the wall time
# and the CPU time (user + system) a request, each as the minimum and the
# median of the rounds, the voluntary context switches a request and the
# peak memory; then the large site's figures over the small one's. The copies
# of the last round are checked as bench/mirror_bench.sh checks them: every
# page and image saved, no broken link.
#
#   bench/scale_bench.sh
#
# Environment:
#   SMALL=10000 LARGE=100000   pages of the two sites
#   ROUNDS=3         rounds; each mirrors both sites once
#   CONNECTIONS=5    parallel transfers
#   HARVIX_CLI=PATH  use this harvix-cli instead of building one
#   BUILD_DIR=DIR    where to build harvix-cli (default: build-mirrorbench
#                    beside bench/), in Release
#   KEEP=1           keep the temp folder (its path is printed)
#
# CPU time is the figure to compare on a machine that other work loads: the
# wall time of each round follows what the other processes leave. The
# 100,000-page site takes about 650 MB and each copy as much again; put
# TMPDIR on a tmpfs with room for three times that.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(cd "$HERE/.." && pwd)
SMALL=${SMALL:-10000}
LARGE=${LARGE:-100000}
ROUNDS=${ROUNDS:-3}
CONNECTIONS=${CONNECTIONS:-5}
BUILD_DIR=${BUILD_DIR:-$REPO/build-mirrorbench}
GEN=$HERE/mirror_site.py
BENCH_NAME=scale_bench
# shellcheck source-path=SCRIPTDIR source=benchlib.sh
source "$HERE/benchlib.sh"

for v in SMALL LARGE ROUNDS CONNECTIONS; do
  [[ ${!v} =~ ^[1-9][0-9]*$ ]] || die "$v must be a positive number"
done
PYTHON=$(command -v python3) || die "python3 not found"

bench_packages
bench_cli scale_bench-build.log
bench_workdir harvix-scalebench
# The second nginx is stopped with the first.
SMALL_NGINX_PID=
trap 'rc=$?; stop_pid "$SMALL_NGINX_PID" QUIT; (exit $rc); cleanup' EXIT

# --- the two sites --------------------------------------------------------------
# The sites hold absolute links to their origin, so each is made for its port.
declare -A ORIGIN_OF SITE_OF
for size in "$SMALL" "$LARGE"; do
  SITE=$WORK/site-$size/root
  NG=$WORK/nginx-$size
  make_site() {
    rm -rf "$WORK/site-$size"
    mkdir -p "$WORK/site-$size"
    say "making the $size-page site for port $PORT: $("$PYTHON" "$GEN" generate --origin "http://127.0.0.1:$PORT" \
      --pages "$size" --out "$SITE")"
  }
  NGINX_MORE_TYPES='    image/jpeg jpg;
    image/png png;'
  NGINX_MORE_SERVER='    index index.html;'
  bench_start_nginx "$SITE" index.html make_site
  ORIGIN_OF[$size]=http://127.0.0.1:$PORT
  SITE_OF[$size]=$SITE
  if [[ $size == "$SMALL" ]]; then SMALL_NGINX_PID=$NGINX_PID; fi
done
say "nginx serves $SMALL pages at ${ORIGIN_OF[$SMALL]} and $LARGE pages at ${ORIGIN_OF[$LARGE]}"

# --- the rounds -----------------------------------------------------------------
RESULTS=$WORK/results.txt
: >"$RESULTS"
# size round: one harvix-cli run; appends "size secs user sys rss voluntary requests"
run_one() {
  local size=$1 r=$2 run=$WORK/runs/$1-$2 rc=0 secs user sys rss vol requests
  mkdir -p "$run/home" "$run/config" "$run/data" "$run/xdg"
  (cd "$run" && exec env HOME="$run/home" HARVIX_CONFIG_DIR="$run/config" HARVIX_HOME="$run/data" \
    XDG_CONFIG_HOME="$run/xdg/config" XDG_DATA_HOME="$run/xdg/data" XDG_CACHE_HOME="$run/xdg/cache" \
    "$TIME" -f "%e %U %S %M %w" -o "$run/time.txt" \
    "$CLI" get "${ORIGIN_OF[$size]}/index.html" --pace 0 --connections "$CONNECTIONS" \
    </dev/null >"$run/stdout.txt" 2>"$run/stderr.txt") &
  RUN_PID=$!
  wait "$RUN_PID" || rc=$?
  RUN_PID=
  ((rc == 0)) || { tail -3 "$run/stderr.txt" >&2; die "harvix-cli exited $rc on the $size-page site (see $run)"; }
  read -r secs user sys rss vol <"$run/time.txt"
  # "NAME: P/P pages, F/F files, ...": every item is one request.
  requests=$(tail -1 "$run/stderr.txt" | sed -n 's|.*: \([0-9]*\)/[0-9]* pages, \([0-9]*\)/[0-9]* files.*|\1 \2|p' |
    awk '{ print $1 + $2 }')
  [[ -n $requests && $requests -gt 0 ]] || die "no counts in harvix-cli's last line: $(tail -1 "$run/stderr.txt")"
  echo "$size $secs $user $sys $rss $vol $requests" >>"$RESULTS"
  printf '   round %d  %6d pages  %7.2f s  cpu %6.2f s  %7d KB  %8d voluntary  %7d requests\n' "$r" "$size" "$secs" \
    "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" "$rss" "$vol" "$requests" >&2
  # Only the last round's copies are kept, for the check.
  if ((r < ROUNDS)); then rm -rf "$run/home"; fi
}

say "$ROUNDS rounds, $CONNECTIONS connections"
for ((r = 1; r <= ROUNDS; r++)); do
  run_one "$SMALL" "$r"
  run_one "$LARGE" "$r"
done

# --- the check of the last copies -------------------------------------------------
FAILED=0
for size in "$SMALL" "$LARGE"; do
  copy="$WORK/runs/$size-$ROUNDS/home/My Intranet/127.0.0.1"
  for named in "$copy"?*; do [[ -d $named ]] && copy=$named; done
  figures=$("$PYTHON" "$GEN" check --quiet --site "${SITE_OF[$size]}" --origin "${ORIGIN_OF[$size]}" \
    --tool harvix "$copy") || die "the check of the $size-page copy failed"
  echo "   $size pages: $figures" >&2
  for k in missing_pages missing_images missing_other broken outside; do
    v=$(tr ' ' '\n' <<<"$figures" | sed -n "s/^$k=//p")
    [[ ${v:-1} == 0 ]] || { echo "   the $size-page copy: $k=$v" >&2; FAILED=1; }
  done
done

# --- the table ------------------------------------------------------------------
echo
echo "harvix-cli get --pace 0 --connections $CONNECTIONS, $ROUNDS alternating rounds (ms a request: min / median)"
printf '%-8s %9s %15s %15s %12s %13s\n' pages requests "wall ms/req" "cpu ms/req" "vol. cs/req" "max RSS (KB)"
awk -v small="$SMALL" -v large="$LARGE" '
  function sortn(a, n,   i, j, t) { for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t } }
  function med(a, n) { return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
  { s = $1; n[s]++; k = n[s]; req[s] = $7
    wall[s, k] = 1000 * $2 / $7; cpu[s, k] = 1000 * ($3 + $4) / $7; vol[s, k] = $6 / $7
    if ($5 > rss[s]) rss[s] = $5 }
  END {
    split(small " " large, sizes, " ")
    for (i = 1; i <= 2; i++) {
      s = sizes[i]; m = n[s]
      for (k = 1; k <= m; k++) { w[k] = wall[s, k]; c[k] = cpu[s, k]; v[k] = vol[s, k] }
      sortn(w, m); sortn(c, m); sortn(v, m)
      wmin[s] = w[1]; wmed[s] = med(w, m); cmin[s] = c[1]; cmed[s] = med(c, m)
      printf "%-8d %9d %7.4f/%.4f %7.4f/%.4f %12.2f %13d\n", s, req[s], w[1], med(w, m), c[1], med(c, m), med(v, m), rss[s]
    }
    printf "%d / %d pages, a request: wall %.2f (min) %.2f (median), cpu %.2f (min) %.2f (median)\n", large, small,
      wmin[large] / wmin[small], wmed[large] / wmed[small], cmin[large] / cmin[small], cmed[large] / cmed[small]
  }' "$RESULTS"
if ((FAILED)); then
  echo "scale_bench: a copy failed its check (see above)" >&2
  exit 1
fi
