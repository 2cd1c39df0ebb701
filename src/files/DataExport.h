// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Measured, stored and fitted curves as text files: the whole measurement matrix, a list of
// X, Y pairs per curve, a block with one column per curve, and a CSV table for scripts.
#include "measure/MeasMatrix.h"
#include "measure/SetupState.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

namespace files {

// The quantities of the "Parameter: " options, in their order.
struct ExportQuantity {
  const char *caption;
  int firstRow; // block start in the matrix
  int column;   // -1: the fit block's dV/dIa column, which depends on the sweep
  const char *title;
};
inline constexpr std::array<ExportQuantity, 7> kExportQuantities = {{
    {"Ia", kCurrentBlock, 1, "Ia (mA)"},
    {"Is", kCurrentBlock, 2, "Is (mA)"},
    {"fitted Ia", kFitBlock, 1, "Ia fit (mA)"},
    {"dIa/dV", kFitBlock, 2, "dIa/dV (mA/V)"},
    {"dV/dIa", kFitBlock, -1, "dV/dIa (V/mA)"},
    {"Ia stored", kStoredBlock, 1, "Ia stored (mA)"},
    {"Is stored", kStoredBlock, 2, "Is stored (mA)"},
}};

// One curve of a block: its rows are firstRow .. firstRow + points - 1.
struct CurveRows {
  int firstRow;
  int points;
};
// The curves of the block that starts at `firstRow`: consecutive rows with the same positive
// curve number; the first row that is not positive, or the block's end, ends the data.
std::vector<CurveRows> BlockCurves(const MeasMatrix &m, int firstRow);

// A number as the data files print it: a blank for a value that is not negative (else the
// minus sign), the shortest decimal text with the locale's separator, one trailing blank.
QString NumberField(double v);

// The point line of the measurement matrix file for one row.
QString PrintLineInFile(int16_t intPoint, int16_t intCurve, const MatrixRow &row);

// The measurement matrix file: the header and one line per measured point of the current block.
QStringList MeasMatrixLines(const MeasMatrix &m);

// What the list, block and CSV forms need besides the matrix.
struct ExportSettings {
  int quantity = 0;  // position in kExportQuantities
  int intSweepCol = 4;
  QString nameVar1;  // caption of lblNameVar1, e.g. "Va"
  QString nameVar2;  // caption of lblNameVar2, e.g. "Vg"
  std::array<double, kVar2Capacity> dblVar2List{};
  bool addText = true;
};

// Block start, column and title of the chosen quantity.
int ExportColumn(const ExportSettings &s);

// Empty when the chosen block holds no curve (nothing to be saved).
QStringList DataListLines(const MeasMatrix &m, const ExportSettings &s);
QStringList DataBlockLines(const MeasMatrix &m, const ExportSettings &s);
// Comma-separated, '.' as the decimal separator, every value in full precision.
QStringList DataCsvLines(const MeasMatrix &m, const ExportSettings &s);

} // namespace files
