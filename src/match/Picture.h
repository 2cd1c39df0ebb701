// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lot as a picture: gm against Ia, one point per tube or section, each group in its colour
// with its members joined and its tolerance box drawn, the tubes left over or left out in grey;
// and a group's kept families as the main plot draws them over one another.
#include "match/Match.h"

#include <QColor>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

class QPainter;

namespace match {

struct ScatterPoint {
  double ia = 0, gm = 0; // mA, mA/V
  QString label;
  int group = -1;   // index into Scatter::groups; -1 left over, -2 left out
  int section = 0;  // 0, or 1 for a double triode's second section
};

struct Scatter {
  std::vector<ScatterPoint> points;
  QStringList groups; // names, in the result's order
  double tolIaPercent = 5, tolGmPercent = 5;
};

// The points of a matching: its tubes' test-point figures (tubes without a quick test have no
// point).
Scatter ScatterOf(const std::vector<Tube> &lot, const Result &result, const Options &options);
// Group k's colour; grey for the tubes in no group.
QColor GroupColor(int group);
// Draws the scatter into `area` of the painter (white background, axes, legend).
void DrawScatter(QPainter &p, const QRectF &area, const Scatter &s);

// A group's kept families for the main plot, each member in its colour, with the region.
struct FamilyOverlay {
  struct Member {
    QString label;
    Family family;
    QColor color;
  };
  std::vector<Member> members;
  std::optional<Region> region;
};

} // namespace match
