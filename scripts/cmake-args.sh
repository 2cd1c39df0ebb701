# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the build scripts: the CMake generator and compiler launcher they share.
# ccache, with paths taken relative to the checkout's parent folder and without hashing the
# build folder into debug info, lets a fresh clone in any other folder reuse earlier builds.
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  CCACHE_BASEDIR="$(cd .. && pwd)"
  export CCACHE_BASEDIR CCACHE_NOHASHDIR=1
fi
