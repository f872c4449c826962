#!/usr/bin/env bash
# Opening and listing an archive of 100,000 entries: Harvix's zip window
# (time to the first rows on screen, peak memory) against `unzip -l` on the
# same archive. The archive is made once by Python's zipfile (1,000 folders
# of 100 entries; pages with a title as their comment) in a temporary
# folder that is removed at the end.
#   bench/zip_open_vs_unzip.sh [build folder] [entries]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
entries=${2:-100000}
rounds=${ROUNDS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/big.zip" "$entries" <<'PY'
import sys, zipfile
path, count = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(count):
        name = f"site/folder{i // 100:04d}/file{i:06d}." + ("html" if i % 4 == 0 else "gif")
        info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 12, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        if name.endswith(".html"):
            info.comment = f"Page {i}".encode()
        z.writestr(info, f"<p>entry {i}</p>" * 4)
PY
echo "archive: $entries entries, $(du -h "$work/big.zip" | cut -f1)"
for round in $(seq "$rounds"); do
  /usr/bin/time -f "unzip -l: %e s, peak memory %M KB" unzip -l "$work/big.zip" >/dev/null
  QT_QPA_PLATFORM=offscreen "$build/bench/bench_zip_open" --model "$work/big.zip"
  QT_QPA_PLATFORM=offscreen "$build/bench/bench_zip_open" "$work/big.zip"
done
