// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Box labels for tubes: the tube's label, type and group, its latest quick test's figures, the
// conditions they were measured at, the date and the bench. Drawn by Qt into a PDF, either on
// an A4 sheet of 3 x 8 self-adhesive labels of 70 x 37 mm (the common 24-up sheet, no margins)
// or one label a page for 62 mm label printers.
#include "library/Library.h"

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

namespace library {

// What one label says. Every field is gathered by FieldsOf, so a new field of a kept test
// reaches every label from there.
struct LabelFields {
  QString label, type, group;
  bool tested = false; // a quick test was kept: the figures below mean something
  bool pentode = false;
  // Per section (two for a double triode), mA and mA/V; Is for pentodes only.
  std::vector<double> ia, gm, is;
  QString conditions; // "Va 250 V  Vg -2 V"
  QString recipe;     // the named test the figures come from; empty when it has none
  QString bench;      // the instrument that measured it; empty when not known
  QDate date;         // when the quick test was kept (local date)
};

// The fields of a tube's label from its latest quick test; a tube never quick-tested gets
// its label, type and group alone.
LabelFields FieldsOf(const TubeTests &tube);

// The label's rows as drawn, top to bottom: a text at the left and one at the right ("V1" and
// "12AX7", "Group Q1" and "2026-03-14", "Ia 1.087 / 0.9981 mA", ...); the first row is bold.
struct LabelRow {
  QString left, right;
};
std::vector<LabelRow> LabelRows(const LabelFields &f);
// A figure as labels and reports print it: four significant digits.
QString LabelFigure(double v);

// The labels of a matching's groups (all of them when `group` is -1), each tube under the group
// the matching gave it, whether or not the groups were written to the library yet. Tubes the
// library no longer holds are left out.
std::vector<LabelFields> GroupLabels(const Library &lib, const match::Result &result, int group = -1);

enum class LabelLayout { A4x24, Roll62 };
// "a4-24", "roll-62".
QString LabelLayoutName(LabelLayout l);
std::optional<LabelLayout> LabelLayoutFromName(const QString &name);

// The size of one label and the page it is printed on, in millimetres.
QSizeF LabelSizeMm(LabelLayout l);
QSizeF LabelPageMm(LabelLayout l);
int LabelsPerPage(LabelLayout l);
// The box of the label at this place on its page (0 .. LabelsPerPage - 1, row by row from
// the top left), in millimetres from the page's top left corner.
QRectF LabelBoxMm(LabelLayout l, int place);

// The labels as PDF bytes, as many pages as they need (one blank label page for none).
QByteArray LabelsPdf(const std::vector<LabelFields> &labels, LabelLayout layout);
// Writes the labels, replacing the file only once it is complete; false and *error on failure.
bool WriteLabels(const QString &path, const std::vector<LabelFields> &labels, LabelLayout layout, QString *error);

} // namespace library
