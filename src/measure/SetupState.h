// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The measurement set-up: current values, and the defaults and limits of the applied type.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

inline constexpr int kVar2Capacity = 21;

struct SetupState {
  int16_t intMeasType = 0;
  double dblVar1Start = 0, dblVar1Stop = 0;
  int16_t intVar1Nintv = 0;
  std::array<double, kVar2Capacity> dblVar2List{};
  int16_t intVar2Count = 1;
  double dblConst1 = 0, dblConst2 = 0, dblDelay = 0;

  double dblHeaterMax = 19.5;
  double dblVar1StartDef = 0, dblVar1Min = 0, dblVar1StopDef = 0, dblVar1Max = 0;
  int16_t intVar1NintvDef = 0, intVar1NintvMax = 0;
  double dblVar2Def = 0, dblVar2Min = 0, dblVar2Max = 0;
  double dblConst1Def = 0, dblConst1Min = 0, dblConst1Max = 0;
  double dblConst2Def = 0, dblConst2Min = 0, dblConst2Max = 0;
  double dblDelayDef = 0, dblDelayMin = 0, dblDelayMax = 300;

  int16_t intSweepCol = 4;
  QString strXAxisTitle = QStringLiteral("Control Grid (V)");
};

// Loads the defaults and limits of type `type` (0..9) and makes the defaults current.
// Also yields the plot defaults through the caller (see PlotState::ApplyTypeDefaults).
void ApplyTypeDefaults(SetupState &s, int type, double dblHeaterMax);

// Checks the set-up against its limits. On the first failing check the value is corrected
// and the message returned; nullopt when everything passes (nothing changed).
// `dblVheat` is the external heater voltage, checked whether or not the option is on.
std::optional<QString> CheckMeasFields(SetupState &s, double &dblVheat, bool const2Visible);

// Result of parsing the stepping text: the accepted values and one message per rejected token.
struct Var2Parse {
  std::array<double, kVar2Capacity> values{};
  int16_t count = 0;
  QStringList messages;
};
Var2Parse ParseVar2(const QString &text, const SetupState &s);

// The stepping list as the field shows it: values joined by single blanks.
QString Var2Text(const SetupState &s);
