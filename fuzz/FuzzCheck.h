// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a fuzz target needs beyond libFuzzer: a check that stops the run with the broken
// invariant, and the input cut into the lines or fields a reader takes.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                                     \
  do {                                                                                       \
    if (!(cond)) {                                                                           \
      std::fprintf(stderr, "invariant broken at %s:%d: %s\n", __FILE__, __LINE__, #cond);  \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)

namespace fuzz {

inline QByteArray Bytes(const uint8_t *data, size_t size) {
  return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// The input as field texts, one per line: the way a person types them, any byte included.
inline QStringList Fields(const uint8_t *data, size_t size) {
  return QString::fromLatin1(Bytes(data, size)).split(QLatin1Char('\n'));
}

inline bool Finite(double v) { return std::isfinite(v); }

} // namespace fuzz
