// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/MatrixFile.h"

#include "files/TextFile.h"

#include <QStringList>
#include <cmath>

namespace files {

std::optional<MeasMatrix> ReadMatrixFile(const QString &file, QString *why) {
  QStringList lines;
  if (!ReadTextFile(file, &lines, why, 16 * 1024 * 1024)) return std::nullopt;
  MeasMatrix m = NewMatrix();
  for (int r : {kCurrentBlock, kStoredBlock, kFitBlock}) m[static_cast<size_t>(r)][0] = -1;
  int row = 0;
  for (int n = 0; n < lines.size(); ++n) {
    const QStringList f = lines[n].simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (f.isEmpty() || (n == 0 && f[0] == QStringLiteral("Point"))) continue;
    double v[8];
    bool ok = f.size() == 8;
    for (int i = 0; ok && i < 8; ++i) {
      QString t = f[i];
      t.replace(QLatin1Char(','), QLatin1Char('.')); // the locale's separator
      v[i] = t.toDouble(&ok);
      ok = ok && std::isfinite(v[i]);
    }
    if (!ok || v[1] < 1) {
      *why = QStringLiteral("line %1 is not a point of a measurement matrix").arg(n + 1);
      return std::nullopt;
    }
    if (row >= kBlockRows) {
      *why = QStringLiteral("more than %1 points").arg(kBlockRows);
      return std::nullopt;
    }
    MatrixRow &r = m[static_cast<size_t>(row++)];
    r = {v[1], v[2], v[3], v[7], v[4], v[6], v[5]};
  }
  if (row < kBlockRows) m[static_cast<size_t>(row)][0] = 0;
  return m;
}

} // namespace files
