#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The safety property over many random situations (default 10 000): every command the program
# sends stays within the limits in force. Prints the count, the time and the situations that
# broke it; a failing situation is replayed with VELMOR_SAFETY_SEED=n on the same test.
#   bench/safety.sh [count]
set -euo pipefail
cd "$(dirname "$0")/.."
count="${1:-10000}"
test -x build/tests/e2e_tst_safetyproperty || cmake --build build --target e2e_tst_safetyproperty
# A long run outlives the test library's five-minute guard on one test function.
QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 VELMOR_SAFETY_COUNT="$count" QTEST_FUNCTION_TIMEOUT=86400000 \
  build/tests/e2e_tst_safetyproperty everyCommandStaysWithinTheLimitsInForce
