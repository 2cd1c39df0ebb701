// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/SetupState.h"

#include "base/Numbers.h"
#include "measure/MeasTypes.h"

#include <QStringList>

void ApplyTypeDefaults(SetupState &s, int type, double heaterMax) {
  // An external heater voltage that CheckMeasFields would refuse (it puts 19.5 V in its place)
  // must not become the heater's limit: a setup file can hold any voltage there.
  if (!(heaterMax >= 1 && heaterMax <= 40)) heaterMax = 19.5;
  s.dblHeaterMax = heaterMax;
  if (type >= 0 && type <= 9) {
    const MeasTypeDef &t = MeasTypes()[static_cast<size_t>(type)];
    auto h = [&](double v) { return v == kHmax ? heaterMax : v; };
    s.dblVar1StartDef = t.startDef;
    s.dblVar1Min = t.var1Min;
    s.dblVar1StopDef = t.stopDef;
    s.dblVar1Max = h(t.var1Max);
    s.intVar1NintvDef = static_cast<int16_t>(t.nintvDef);
    s.intVar1NintvMax = static_cast<int16_t>(t.nintvMax);
    s.dblVar2Def = t.var2Def;
    s.dblVar2Min = t.var2Min;
    s.dblVar2Max = t.var2Max;
    s.dblConst1Def = t.const1Def;
    s.dblConst1Min = t.const1Min;
    s.dblConst1Max = h(t.const1Max);
    if (HasConst2(type)) {
      s.dblConst2Def = t.const2Def;
      s.dblConst2Min = t.const2Min;
      s.dblConst2Max = h(t.const2Max);
    }
    s.dblDelayDef = t.delayDef;
    s.dblDelayMin = 0;
    s.dblDelayMax = 300;
    s.strXAxisTitle = QString::fromLatin1(t.xAxisTitle);
    s.intSweepCol = static_cast<int16_t>(t.sweepCol);
  }
  s.dblVar1Start = s.dblVar1StartDef;
  s.dblVar1Stop = s.dblVar1StopDef;
  s.intVar1Nintv = s.intVar1NintvDef;
  s.dblVar2List.fill(0);
  s.dblVar2List[0] = s.dblVar2Def;
  s.intVar2Count = 1;
  s.dblConst1 = s.dblConst1Def;
  s.dblConst2 = s.dblConst2Def;
  s.dblDelay = s.dblDelayDef;
}

std::optional<QString> CheckMeasFields(SetupState &s, double &dblVheat, bool const2Visible) {
  auto n = [](double v) { return ShortestText(v); };
  if (s.dblVar1Start >= s.dblVar1Stop) {
    s.dblVar1Start = s.dblVar1Min;
    s.dblVar1Stop = s.dblVar1Max;
    return QStringLiteral("Var1 Start has to less than Stop value");
  }
  if (s.dblVar1Stop > s.dblVar1Max) {
    s.dblVar1Stop = s.dblVar1Max;
    return QStringLiteral("Var1 Stop value has to be less than ") + n(s.dblVar1Max);
  }
  if (s.dblVar1Start < s.dblVar1Min) {
    s.dblVar1Start = s.dblVar1Min;
    return QStringLiteral("Var1 Start value has to be larger than ") + n(s.dblVar1Min);
  }
  if (s.intVar1Nintv < 1) {
    s.intVar1Nintv = s.intVar1NintvDef;
    return QStringLiteral("The number of steps in Var1 has to be larger than one");
  }
  if (s.intVar1Nintv > s.intVar1NintvMax) {
    s.intVar1Nintv = s.intVar1NintvDef;
    return QStringLiteral("The number of intervals in Var1 has to be smaller than ") +
           n(s.intVar1NintvMax);
  }
  if (s.dblConst1 < s.dblConst1Min) {
    s.dblConst1 = s.dblConst1Min;
    return QStringLiteral("Const1 has to be larger than ") + n(s.dblConst1Min);
  }
  if (s.dblConst1 > s.dblConst1Max) {
    s.dblConst1 = s.dblConst1Max;
    return QStringLiteral("Const1 has to be less than ") + n(s.dblConst1Max);
  }
  if (s.dblDelay < s.dblDelayMin) {
    s.dblDelay = s.dblDelayMin;
    return QStringLiteral("Dealy has to be larger than ") + n(s.dblDelayMin);
  }
  if (s.dblDelay > s.dblDelayMax) {
    s.dblDelay = s.dblDelayMax;
    return QStringLiteral("Delay has to be less than ") + n(s.dblDelayMax);
  }
  if (dblVheat < 1) {
    dblVheat = 19.5;
    return QStringLiteral("Heater voltage has to be at least 1V ");
  }
  if (dblVheat > 40) {
    dblVheat = 19.5;
    return QStringLiteral("Heater voltage must be less than 40V");
  }
  if (!const2Visible) return std::nullopt;
  if (s.dblConst2 < s.dblConst2Min) {
    s.dblConst2 = s.dblConst2Min;
    return QStringLiteral("Const2 has to be larger than ") + n(s.dblConst2Min);
  }
  if (s.dblConst2 > s.dblConst2Max) {
    s.dblConst2 = s.dblConst2Max;
    return QStringLiteral("Const2 has to be less than ") + n(s.dblConst2Max);
  }
  return std::nullopt;
}

Var2Parse ParseVar2(const QString &text, const SetupState &s) {
  Var2Parse out;
  if (text.isEmpty()) return out;
  const QStringList tokens = text.split(QLatin1Char(' '));
  bool overflowReported = false;
  for (const QString &tok : tokens) {
    const auto v = ReadNumber(tok);
    if (!v || tok.trimmed() != tok) {
      out.messages << QStringLiteral("Stepping var contains non-numeric values");
      continue;
    }
    if (*v < s.dblVar2Min) {
      out.messages << QStringLiteral("Stepping var has to be larger than ") + ShortestText(s.dblVar2Min);
      continue;
    }
    if (*v > s.dblVar2Max) {
      out.messages << QStringLiteral("Stepping var has to be smaller than ") + ShortestText(s.dblVar2Max);
      continue;
    }
    if (out.count >= kVar2Capacity) {
      // The list has room for 21 curves; more would overrun it.
      if (!overflowReported)
        out.messages << QStringLiteral("At most 21 stepping values can be measured; the rest are ignored");
      overflowReported = true;
      continue;
    }
    out.values[static_cast<size_t>(out.count++)] = *v;
  }
  return out;
}

QString Var2Text(const SetupState &s) {
  QStringList parts;
  for (int i = 0; i < s.intVar2Count && i < kVar2Capacity; ++i)
    parts << ShortestText(s.dblVar2List[static_cast<size_t>(i)]);
  return parts.join(QLatin1Char(' '));
}
