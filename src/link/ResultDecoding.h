// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The 38-character result of a measure or ping command: a status byte, eight 16-bit fields
// (Ia, Ia comp, Is, Is comp, Va, Vs, Vpower, Vneg) and the two current-gain indices.
#include <QString>
#include <array>
#include <cstdint>

struct DecodeInputs {
  double vsup = 19.0;
  double cal1 = 1, cal2 = 1, cal3 = 1, cal4 = 1, cal5 = 1, cal7 = 1;
  int averagePosition = 0; // cboAverage: 0..5 fixed 1X..32X, 6 automatic
};

struct DecodedResult {
  QString status;            // characters 1-2
  bool complianceError = false;
  std::array<QString, 8> hex;   // the four characters of each field
  std::array<int16_t, 8> raw{}; // each field as a 16-bit two's complement number
  std::array<double, 8> value{}; // each field converted (currents before averaging and gain)
  QString iaGainText, isGainText; // characters 35-36 and 37-38
  int iaGainIndex = 0, isGainIndex = 0;
  double iaGain = 1, isGain = 1;
  double averaging = 1;
  double iaAveraged = 0, isAveraged = 0; // currents after averaging, before the gain
  double ia = 0, is = 0;                 // anode and screen currents, mA
  double va = 0, vs = 0; // measured voltages less the sense-resistor drop (correction on)
};

inline constexpr std::array<double, 8> kGainFactor = {1, 2, 5, 10, 20, 50, 100, 200};
inline constexpr std::array<double, 8> kAutoAveraging = {1, 1, 1, 1, 2, 2, 4, 8};

// Hexadecimal value of `len` characters from `pos` (0-based). A character that is not a
// hexadecimal digit, or lies past the end of the text, counts as the digit 0.
unsigned HexValue(const QString &s, int pos, int len);
// The gain index spelled in decimal by two characters, held to 0..7 (a non-digit counts as 0).
int GainIndex(const QString &s, int pos);

DecodedResult DecodeResult(const QString &result, const DecodeInputs &in);
