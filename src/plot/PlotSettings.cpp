// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/PlotSettings.h"

#include "base/Numbers.h"
#include "measure/MeasTypes.h"

#include <algorithm>

void ApplyTypePlotDefaults(PlotState &p, int type) {
  if (type < 0 || type > 9) return;
  const MeasTypeDef &t = MeasTypes()[static_cast<size_t>(type)];
  p.dblPlotXmin = p.dblPlotXminDef = t.plotXmin;
  p.dblPlotXmax = p.dblPlotXmaxDef = t.plotXmax;
  p.dblPlotXminLimit = t.plotXminLimit;
  p.dblPlotXmaxLimit = t.plotXmaxLimit;
  p.intPlotXticks = static_cast<int16_t>(t.plotXticks);
  p.dblPlotY1max = p.dblPlotY2max = t.plotYmax;
  p.dblPlotY1min = p.dblPlotY2min = 0;
  p.intPlotY1ticks = p.intPlotY2ticks = 10;
  p.dblPlotY1minDef = p.dblPlotY2minDef = 0;
  p.dblPlotY1maxDef = p.dblPlotY2maxDef = 200;
}

namespace {
std::optional<QString> checkY(double &mn, double &mx, double minDef, double maxDef, const char *axis) {
  const QString a = QString::fromLatin1(axis);
  if (mn >= mx) {
    mn = minDef;
    mx = maxDef;
    return a + QStringLiteral("-min has to less than ") + a + QStringLiteral("-max");
  }
  if (mx > kPlotYmaxLimit) {
    mx = maxDef;
    return a + QStringLiteral("-max has to be less than ") + ShortestText(kPlotYmaxLimit);
  }
  if (mn < minDef) {
    mn = minDef;
    return a + QStringLiteral("-min has to be larger than ") + ShortestText(minDef);
  }
  return std::nullopt;
}

std::optional<QString> checkTicks(int16_t &t) {
  if (t < 1) {
    t = 1;
    return QStringLiteral("Major ticks has to be >=1");
  }
  if (t > 10) {
    t = 10;
    return QStringLiteral("Minor ticks has to be =< 10");
  }
  return std::nullopt;
}
} // namespace

std::optional<QString> CheckGraphFields(PlotState &p, QString &degreeText) {
  if (p.dblPlotXmin >= p.dblPlotXmax) {
    p.dblPlotXmin = p.dblPlotXminDef;
    p.dblPlotXmax = p.dblPlotXmaxDef;
    return QStringLiteral("X-min has to less than X-max");
  }
  if (p.dblPlotXmax > p.dblPlotXmaxLimit) {
    p.dblPlotXmax = p.dblPlotXmaxDef;
    return QStringLiteral("X-max has to be less than ") + ShortestText(p.dblPlotXmaxLimit);
  }
  if (p.dblPlotXmin < p.dblPlotXminLimit) {
    p.dblPlotXmin = p.dblPlotXminDef;
    return QStringLiteral("X-min has to be larger than ") + ShortestText(p.dblPlotXminLimit);
  }
  if (auto m = checkY(p.dblPlotY1min, p.dblPlotY1max, p.dblPlotY1minDef, p.dblPlotY1maxDef, "Y1")) return m;
  if (auto m = checkY(p.dblPlotY2min, p.dblPlotY2max, p.dblPlotY2minDef, p.dblPlotY2maxDef, "Y2")) return m;
  for (int16_t *t : {&p.intPlotXticks, &p.intPlotY1ticks, &p.intPlotY2ticks})
    if (auto m = checkTicks(*t)) return m;
  const auto deg = ReadNumber(degreeText);
  if (!deg) {
    const QString typed = degreeText;
    degreeText = ShortestText(p.intDegree);
    return NotANumberMessage(typed);
  }
  // Beyond 16 bits counts as out of range, like the other whole-number fields.
  const int16_t degree = ToInt16Clamped(*deg);
  if (degree > 25) {
    degreeText = QStringLiteral("10");
    p.intDegree = 10;
    return QStringLiteral("Degree has to be =< 25");
  }
  if (degree < 0) {
    // The fit refuses it with this text; said here, the degree never reaches the fit.
    degreeText = QStringLiteral("0");
    p.intDegree = 0;
    return QString::number(degree) + QStringLiteral(" is an invalid property value! Use 0<= Degree <= 25");
  }
  p.intDegree = degree;
  return std::nullopt;
}

int FitDegree(const PlotState &p, const QString &degreeText) {
  const auto deg = ReadNumber(degreeText);
  const int degree = deg ? ToInt16Clamped(*deg) : p.intDegree;
  return std::clamp(degree, 0, 25);
}
