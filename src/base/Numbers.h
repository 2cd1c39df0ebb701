// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Number helpers shared by every part of the program: truncation to decimals, the shortest
// decimal text of a value, its reader, and 16-bit conversions.
#include <QString>
#include <cstdint>
#include <optional>

// v truncated (towards minus infinity) to i decimals, i in 0..3; any other i gives 0.
double Decimals(double dblInvar, int i);

// Shortest decimal text of v (at most 15 significant digits), the locale's decimal separator,
// no group separators, no leading blank.
QString ShortestText(double v);

// Reads a number written with the locale's decimal separator. Empty or non-numeric text gives
// nullopt; surrounding blanks are ignored.
std::optional<double> ReadNumber(const QString &text);

// The warning for a field whose text is not a number (its previous value is then kept).
QString NotANumberMessage(const QString &text);

// Nearest integer with halves going to the even neighbour.
double RoundHalfEven(double v);

// v as a 16-bit integer (nearest, halves to even); nullopt when it does not fit.
std::optional<int16_t> ToInt16(double v);

// Like ToInt16 but clamps to the 16-bit range (for plot units, where out-of-range values
// are drawn on the border anyway).
int16_t ToInt16Clamped(double v);

// The number as a drawing surface prints it: a blank before non-negative values, one after.
QString PrintNumber(double v);
