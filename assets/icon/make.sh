#!/usr/bin/env bash
# Remakes the admin interface's icon (src/ui/icon.png, 512 by 512) from its drawing in this folder.
# Needs rsvg-convert (Debian librsvg2-bin, installed by scripts/setup). The icon is committed and
# embedded by the build, which never runs this script.
set -euo pipefail
cd "$(dirname "$0")"
rsvg-convert --width=512 --height=512 --output=../../src/ui/icon.png icon.svg
