// SPDX-License-Identifier: GPL-3.0-or-later
// The calibration file as it lies on disk: any bytes.
#include "FuzzCheck.h"
#include "files/CalFile.h"
#include "files/TextFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QStringList lines = TextFileLines(fuzz::Bytes(data, size));
  QStringList problems;
  const CalData d = ParseCalFile(lines, &problems);
  // Every factor multiplies or divides a voltage or a current: positive and finite, always.
  bool storable = true;
  for (double f : d.factors) {
    FUZZ_CHECK(fuzz::Finite(f) && f > 0);
    storable = storable && f * 1000 <= 32767;
  }
  FUZZ_CHECK(d.comPort >= 1 && d.comPort <= 10);
  // What the program writes back reads the same, as long as the file can hold it.
  QStringList again;
  const CalData back = ParseCalFile(CalFileLines(d), &again);
  FUZZ_CHECK(again.isEmpty());
  FUZZ_CHECK(back.comPort == d.comPort);
  if (storable) FUZZ_CHECK(back.factors == d.factors);
  return 0;
}
