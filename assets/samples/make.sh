#!/usr/bin/env bash
# Remakes the sample product photos (<key>.jpg) from their drawings (<key>.svg) in this folder.
# Needs the Debian packages librsvg2-bin (rsvg-convert), netpbm (pngtopnm) and libjpeg-turbo-progs (cjpeg).
# The photos are committed and embedded by the build, which never runs this script.
set -euo pipefail
cd "$(dirname "$0")"

size=1000
quality=90
keys=(bag watch shoe perfume shirt glasses headphones bottle)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for key in "${keys[@]}"; do
  rsvg-convert --width="$size" --height="$size" --output="$tmp/$key.png" "$key.svg"
  pngtopnm "$tmp/$key.png" >"$tmp/$key.ppm"
  # cjpeg writes only the JFIF header: no dates, names or other metadata end up in the file.
  cjpeg -quality "$quality" -optimize -progressive -outfile "$key.jpg" "$tmp/$key.ppm"
done
