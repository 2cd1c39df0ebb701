// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/DataExport.h"

#include "base/Numbers.h"
#include "plot/FitBlock.h"

#include <algorithm>
#include <charconv>

namespace files {
namespace {

// Builds lines the way a printer with column positions does: "tab" moves to a column (on a
// new line when the line is already past it), "zone" to the next 14-column print zone.
class Printer {
public:
  QStringList lines;
  void text(const QString &s) { m_cur += s; }
  void tab(int column) {
    if (m_cur.size() + 1 > column) {
      lines << m_cur;
      m_cur.clear();
    }
    m_cur += QString(column - 1 - m_cur.size(), QLatin1Char(' '));
  }
  void zone() {
    const int col = m_cur.size() + 1;
    const int next = ((col - 1) / 14 + 1) * 14 + 1;
    m_cur += QString(next - col, QLatin1Char(' '));
  }
  void end() {
    lines << m_cur;
    m_cur.clear();
  }

private:
  QString m_cur;
};

QString Value2(double v) { return NumberField(Decimals(v, 2)); }
QString Step1(double v) { return NumberField(Decimals(v, 1)); }

void MatrixPoint(Printer &p, int16_t point, int16_t curve, const MatrixRow &row) {
  p.text(QString::number(point));
  p.tab(10);
  p.text(QString::number(curve));
  // Ia, Is, Vg, Va, Vs, Vf
  const int columns[6] = {1, 2, 4, 6, 5, 3};
  for (int i = 0; i < 6; ++i) {
    p.tab(20 + 15 * i);
    p.text(Value2(row[static_cast<size_t>(columns[i])]));
  }
  p.end();
}

double StepValue(const ExportSettings &s, size_t curveIndex) {
  return curveIndex < s.dblVar2List.size() ? s.dblVar2List[curveIndex] : 0.0;
}

QString Heading1(const ExportSettings &s) {
  Printer p;
  p.text(QLatin1Char(' ') + s.nameVar1 + QStringLiteral(" (V)  "));
  p.tab(16);
  p.text(QString::fromLatin1(kExportQuantities[static_cast<size_t>(s.quantity)].title));
  p.end();
  return p.lines.join(QStringLiteral("\r\n"));
}

QString CurveName(const ExportSettings &s, size_t curveIndex) {
  return s.nameVar2 + QStringLiteral(" = ") + Step1(StepValue(s, curveIndex)) + QStringLiteral(" V");
}

// X of point l: from the first curve that has such a point (the first curve, unless a
// shorter curve comes first).
const MatrixRow *XRow(const MeasMatrix &m, const std::vector<CurveRows> &curves, int l) {
  for (const CurveRows &c : curves)
    if (l < c.points) return &m[static_cast<size_t>(c.firstRow + l)];
  return nullptr;
}

int MaxPoints(const std::vector<CurveRows> &curves) {
  int n = 0;
  for (const CurveRows &c : curves) n = std::max(n, c.points);
  return n;
}

int BlockStart(const ExportSettings &s) {
  return kExportQuantities[static_cast<size_t>(std::clamp(s.quantity, 0, 6))].firstRow;
}

// Every digit the double holds, '.' as the separator whatever the locale.
QString CsvNumber(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return QString::fromLatin1(buf, static_cast<int>(r.ptr - buf));
}

} // namespace

std::vector<CurveRows> BlockCurves(const MeasMatrix &m, int firstRow) {
  std::vector<CurveRows> out;
  const int end = std::min<int>(firstRow + kBlockRows, static_cast<int>(m.size()));
  int r = firstRow;
  while (r < end && CurveNumber(m, r) > 0) {
    const int k = CurveNumber(m, r);
    const int start = r;
    while (r < end && CurveNumber(m, r) == k) ++r;
    out.push_back({start, r - start});
  }
  return out;
}

QString NumberField(double v) { return PrintNumber(v); }

QString PrintLineInFile(int16_t intPoint, int16_t intCurve, const MatrixRow &row) {
  Printer p;
  MatrixPoint(p, intPoint, intCurve, row);
  return p.lines.join(QStringLiteral("\r\n"));
}

QStringList MeasMatrixLines(const MeasMatrix &m) {
  Printer p;
  p.text(QStringLiteral("Point    Curve     Ia (mA)        Is (mA)       Vg (V)"
                        "          Va (V)         Vs (V)         Vf (V)"));
  p.end();
  int16_t curve = 0;
  for (const CurveRows &c : BlockCurves(m, kCurrentBlock)) {
    ++curve;
    for (int l = 0; l < c.points; ++l)
      MatrixPoint(p, static_cast<int16_t>(l + 1), curve, m[static_cast<size_t>(c.firstRow + l)]);
  }
  return p.lines;
}

int ExportColumn(const ExportSettings &s) {
  const int c = kExportQuantities[static_cast<size_t>(std::clamp(s.quantity, 0, 6))].column;
  return c >= 0 ? c : FitDvDiaColumn(s.intSweepCol);
}

QStringList DataListLines(const MeasMatrix &m, const ExportSettings &s) {
  const std::vector<CurveRows> curves = BlockCurves(m, BlockStart(s));
  if (curves.empty()) return {};
  const auto x = static_cast<size_t>(s.intSweepCol), y = static_cast<size_t>(ExportColumn(s));
  Printer p;
  if (s.addText) {
    p.text(Heading1(s));
    p.end();
    p.text(QStringLiteral(" "));
    p.end();
  }
  for (size_t k = 0; k < curves.size(); ++k) {
    if (s.addText) {
      p.text(QLatin1Char(' ') + CurveName(s, k));
      p.end();
    }
    for (int l = 0; l < curves[k].points; ++l) {
      const MatrixRow &row = m[static_cast<size_t>(curves[k].firstRow + l)];
      p.text(Value2(row[x]));
      p.zone();
      p.text(Value2(row[y]));
      p.end();
    }
    p.text(QStringLiteral(" "));
    p.end();
  }
  return p.lines;
}

QStringList DataBlockLines(const MeasMatrix &m, const ExportSettings &s) {
  const std::vector<CurveRows> curves = BlockCurves(m, BlockStart(s));
  if (curves.empty()) return {};
  const auto x = static_cast<size_t>(s.intSweepCol), y = static_cast<size_t>(ExportColumn(s));
  Printer p;
  if (s.addText) {
    p.text(Heading1(s));
    p.end();
    for (size_t k = 0; k < curves.size(); ++k) {
      p.tab(15 * static_cast<int>(k + 1) + 1);
      p.text(CurveName(s, k));
    }
    p.text(QStringLiteral(" "));
    p.end();
  }
  const int n = MaxPoints(curves);
  for (int l = 0; l < n; ++l) {
    p.text(Value2((*XRow(m, curves, l))[x]) + QStringLiteral("  "));
    for (size_t k = 0; k < curves.size(); ++k) {
      if (l >= curves[k].points) continue; // a shorter curve leaves its place empty
      p.tab(15 * static_cast<int>(k + 1));
      p.text(Value2(m[static_cast<size_t>(curves[k].firstRow + l)][y]));
    }
    p.text(QStringLiteral(" "));
    p.end();
  }
  return p.lines;
}

QStringList DataCsvLines(const MeasMatrix &m, const ExportSettings &s) {
  const std::vector<CurveRows> curves = BlockCurves(m, BlockStart(s));
  if (curves.empty()) return {};
  const auto x = static_cast<size_t>(s.intSweepCol), y = static_cast<size_t>(ExportColumn(s));
  QStringList lines;
  QString header = s.nameVar1 + QStringLiteral(" (V)");
  for (size_t k = 0; k < curves.size(); ++k)
    header += QLatin1Char(',') + s.nameVar2 + QStringLiteral(" = ") + CsvNumber(StepValue(s, k)) +
              QStringLiteral(" V");
  lines << header;
  const int n = MaxPoints(curves);
  for (int l = 0; l < n; ++l) {
    QString line = CsvNumber((*XRow(m, curves, l))[x]);
    for (const CurveRows &c : curves) {
      line += QLatin1Char(',');
      if (l < c.points) line += CsvNumber(m[static_cast<size_t>(c.firstRow + l)][y]);
    }
    lines << line;
  }
  return lines;
}

} // namespace files
