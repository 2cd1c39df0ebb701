// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one-page report of a tube, to go into the box with it: label, type, date, the conditions,
// the quick test's figures against the reference with the verdict, and the kept family's plot
// and model. A PDF drawn by Qt itself, so it works without a display.
#include "library/Library.h"

#include <QString>

namespace library {

struct ReportInput {
  TubeSummary tube;
  TubeType type;
  std::optional<TestRecord> quick, family; // the latest test of each kind
  QStringList mates; // the other tubes of its matched group, by label
};

// "matched quad Q1 with T2, T4, T8" ("pair" for a P group); empty without a group.
QString GroupLine(const QString &group, const QStringList &mates);

// The tube's latest tests from the library; none and *error when it holds no such tube.
std::optional<ReportInput> ReportFor(const Library &lib, const QString &label, QString *error);
// The page as PDF bytes.
QByteArray ReportPdf(const ReportInput &in);
// Writes the page, replacing the file only once it is complete. False and *error on failure.
bool WriteReport(const QString &path, const ReportInput &in, QString *error);

} // namespace library
