// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lot report: the sheet that goes to the customer with a matched lot. Each group's members
// with their figures and how far apart they are, the tolerances they were matched within, what
// they were tested at, and the tubes left over. A PDF drawn by Qt itself, without a display.
#include "match/Match.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <vector>

namespace library {

struct LotReportInput {
  QString type;
  QString recipe; // the named test the lot was compared by; empty when it has none
  match::Options options;
  match::Result result;
  std::vector<match::Tube> lot; // the lot the result's indices point into
  QDateTime printed;
};

// The largest difference of one figure between two members of a group, against their mean,
// as a fraction (0.05 for 5 %); each section's figures apart. None for a group of fewer than
// two or a figure missing.
struct FigureSpread {
  std::vector<double> ia, gm, is; // per section
};
FigureSpread SpreadOf(const match::Group &g, const std::vector<match::Tube> &lot);

// "Va 250 V, Va2 250 V, Vg -2 V" (Vs for pentodes), or the region compared over.
QString ComparedText(const LotReportInput &in);
// "Ia 5 %, gm 5 %" and, where they apply, Is and the curves.
QString TolerancesText(const LotReportInput &in);

QByteArray LotReportPdf(const LotReportInput &in);
// Writes the report, replacing the file only once it is complete; false and *error on failure.
bool WriteLotReport(const QString &path, const LotReportInput &in, QString *error);

} // namespace library
