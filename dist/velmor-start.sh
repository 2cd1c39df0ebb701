#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The menu's way into Velmor. Velmor keeps its calibration file and the comN port links in
# the folder it is started in; a menu would start it in / or in the home folder, so it is
# started in ~/Velmor instead.
set -eu
dir="${HOME:?HOME is not set}/Velmor"
mkdir -p "$dir"
cd "$dir"
here="$(dirname "$(readlink -f "$0")")"
exec "$here/@VELMOR_LIBEXEC_TO_BIN@/velmor" "$@"
