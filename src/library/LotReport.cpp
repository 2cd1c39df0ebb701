// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/LotReport.h"

#include "files/TextFile.h"
#include "library/Verdict.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cmath>

namespace library {

namespace {

// Builds the printed report of a matching: PDF bytes in memory, which WriteLotReport then saves.
// The text comes from the options and conditions of the matching, the figures from the lot's
// tubes. Groups hold indices into the lot while left-over tubes are given by label, so the input's
// result and lot must belong together. Table turns tubes and spreads into cells of equal column
// count, and LotReportPdf draws them from top to bottom with one running height, y, that its
// drawing helpers share.
QString Fixed(double v, int decimals) { return std::isfinite(v) ? QString::number(v, 'f', decimals) : QStringLiteral("-"); }
// Takes a fraction: 0.0392 prints as "3.92 %", and a value that is not finite as "- %".
QString Percent(double fraction) { return Fixed(fraction * 100.0, 2) + QStringLiteral(" %"); }
QString Num(double v) { return QString::number(v, 'g', 6); }

// The largest |a - b| / mean over every two values; NaN when a value is missing or a mean is 0.
double LargestDifference(const std::vector<double> &values) {
  // Stays 0 for fewer than two values, as there is nothing to compare. For 10.0, 10.4 and 10.2 the
  // widest pair gives 0.4 / 10.2, about 0.039.
  double worst = 0.0;
  for (size_t i = 0; i < values.size(); ++i)
    for (size_t j = i + 1; j < values.size(); ++j) {
      const double mean = (values[i] + values[j]) / 2;
      // A missing value arrives as NaN and makes the mean NaN, so a single one voids the whole
      // figure instead of being passed over.
      if (!std::isfinite(mean) || mean <= 0) return NAN;
      worst = std::max(worst, std::abs(values[i] - values[j]) / mean);
    }
  return worst;
}

bool PentodeLot(const LotReportInput &in) {
  for (const match::Tube &t : in.lot)
    if (t.pentode) return true;
  return false;
}

// The columns of the figures: a label, then per section Ia and gm (and Is for pentodes), and
// a double triode's balance.
struct Table {
  // head, row and spread must yield the same number of cells in the same order, because tableRow
  // places cells by position. A double triode has 1 + 2 x 2 + 1 = 6 columns, a single pentode 1 +
  // 3 = 4.
  size_t sections = 1;
  bool pentode = false;
  QStringList head() const {
    QStringList h{QStringLiteral("Label")};
    for (size_t k = 0; k < sections; ++k) {
      // Sections are numbered only when there are several: "Ia1 mA" and "Ia2 mA", but plain "Ia
      // mA" for one.
      const QString n = sections > 1 ? QString::number(k + 1) : QString();
      h << QStringLiteral("Ia%1 mA").arg(n) << QStringLiteral("gm%1 mA/V").arg(n);
      if (pentode) h << QStringLiteral("Is%1 mA").arg(n);
    }
    if (sections == 2) h << QStringLiteral("Balance");
    return h;
  }
  QStringList row(const match::Tube &t) const {
    QStringList r{t.label};
    for (size_t k = 0; k < sections; ++k) {
      // A tube with fewer sections than the table gets blank cells, which happens when the
      // left-over tubes are of mixed kinds.
      const bool has = k < t.sections.size();
      r << (has ? Fixed(t.sections[k].ia, 3) : QString()) << (has ? Fixed(t.sections[k].gm, 3) : QString());
      if (pentode) r << (has ? Fixed(t.sections[k].is, 3) : QString());
    }
    if (sections == 2) {
      // BalanceOf takes both currents first, then both gm values; without a result the cell stays
      // blank.
      const auto b = t.sections.size() == 2 ? BalanceOf(t.sections[0].ia, t.sections[1].ia, t.sections[0].gm, t.sections[1].gm)
                                            : std::nullopt;
      r << (b ? Percent(*b) + (t.unbalanced ? QStringLiteral(" unbalanced") : QString()) : QString());
    }
    return r;
  }
  QStringList spread(const FigureSpread &s) const {
    QStringList r{QStringLiteral("spread")};
    for (size_t k = 0; k < sections; ++k) {
      r << (k < s.ia.size() ? Percent(s.ia[k]) : QString()) << (k < s.gm.size() ? Percent(s.gm[k]) : QString());
      if (pentode) r << (k < s.is.size() ? Percent(s.is[k]) : QString());
    }
    // Balance has no spread, but its column still needs a cell.
    if (sections == 2) r << QString();
    return r;
  }
};

} // namespace

// The group's indices must be valid in `lot`. A group of fewer than two tubes gives empty lists,
// which the table prints as blank cells, not as a spread of zero.
FigureSpread SpreadOf(const match::Group &g, const std::vector<match::Tube> &lot) {
  FigureSpread s;
  if (g.tubes.size() < 2) return s;
  const size_t sections = lot[size_t(g.tubes.front())].sections.size();
  for (size_t k = 0; k < sections; ++k) {
    std::vector<double> ia, gm, is;
    for (int t : g.tubes) {
      const match::Tube &tube = lot[size_t(t)];
      const bool has = k < tube.sections.size();
      // NaN marks a section this tube lacks, so LargestDifference reports the figure as missing.
      ia.push_back(has ? tube.sections[k].ia : NAN);
      gm.push_back(has ? tube.sections[k].gm : NAN);
      is.push_back(has ? tube.sections[k].is : NAN);
    }
    s.ia.push_back(LargestDifference(ia));
    s.gm.push_back(LargestDifference(gm));
    if (lot[size_t(g.tubes.front())].pentode) s.is.push_back(LargestDifference(is));
  }
  return s;
}

QString ComparedText(const LotReportInput &in) {
  // A region takes the place of the single working point, so the conditions are described only
  // without one.
  if (const auto &r = in.options.region) {
    if (r->kind == match::Region::Kind::Box)
      return QStringLiteral("over the anode families' box Va %1..%2 V, Vg %3..%4 V").arg(Num(r->vaFrom), Num(r->vaTo), Num(r->vgFrom), Num(r->vgTo));
    return QStringLiteral("along the load line of %1 kohm from %2 V, bias %3 V").arg(Num(r->rlKohm), Num(r->bplus), Num(r->bias));
  }
  const match::Conditions &c = in.result.conditions;
  QString text = QStringLiteral("Va %1 V").arg(Num(c.va));
  // A second voltage of 0 is left out: Va 250, Vg -2 reads "Va 250 V, Vg -2 V". Otherwise it is
  // named Vs if the lot holds a pentode, Va2 if not.
  if (c.vs != 0) text += QStringLiteral(", %1 %2 V").arg(PentodeLot(in) ? QStringLiteral("Vs") : QStringLiteral("Va2"), Num(c.vs));
  return text + QStringLiteral(", Vg %1 V").arg(Num(c.vg));
}

QString TolerancesText(const LotReportInput &in) {
  const match::Options &o = in.options;
  QString text = QStringLiteral("Ia %1 %, gm %2 %").arg(Num(o.tolIaPercent), Num(o.tolGmPercent));
  if (PentodeLot(in)) text += QStringLiteral(", Is %1 %").arg(Num(o.tolIsPercent));
  if (o.tolCurveVolts) text += QStringLiteral(", anode curves %1 V RMS").arg(Num(*o.tolCurveVolts));
  return text + QStringLiteral(" of the two tubes' mean");
}

QByteArray LotReportPdf(const LotReportInput &in) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter pdf(&buffer);
  pdf.setPageSize(QPageSize(QPageSize::A4));
  pdf.setPageMargins(QMarginsF(18, 15, 18, 15), QPageLayout::Millimeter);
  // Page size, margins and resolution are set before the painter starts, since the sizes below are
  // read from them.
  pdf.setResolution(300);
  const bool quads = in.options.arrangement == match::Arrangement::Quads;
  pdf.setTitle(QStringLiteral("Velmor lot report: %1 %2").arg(in.type, quads ? QStringLiteral("quads") : QStringLiteral("pairs")));
  pdf.setCreator(QStringLiteral("Velmor"));
  QPainter p(&pdf);
  // Drawing units per millimetre at 300 dots per inch, about 11.8; it must follow the resolution
  // set above. Width and height cover the area inside the margins, 174 x 267 mm.
  const double mm = 300 / 25.4;
  const double width = pdf.width(), height = pdf.height();
  const QFont title(QStringLiteral("DejaVu Sans"), 16, QFont::Bold);
  const QFont body(QStringLiteral("DejaVu Sans"), 10);
  const QFont bold(QStringLiteral("DejaVu Sans"), 10, QFont::Bold);
  double y = 0;
  // A new page when what comes next does not fit on this one.
  auto room = [&](double needed) {
    // At the top of a page nothing is gained by another, so a block taller than a page starts here
    // instead of leaving a blank one.
    if (y + needed <= height || y == 0) return;
    pdf.newPage();
    y = 0;
  };
  auto line = [&](const QString &text, const QFont &f) {
    p.setFont(f);
    const QRectF r(0, y, width, height);
    // The painter measures with its current font, so the font is set first. room may then move y
    // to a new page, which is why the text is drawn in a fresh rectangle and not in r.
    const QRectF used = p.boundingRect(r, Qt::TextWordWrap, text);
    room(used.height());
    p.drawText(QRectF(0, y, width, used.height()), Qt::TextWordWrap, text);
    y += used.height() + 1 * mm;
  };
  // Measured against the PDF's resolution, not the screen's; bold rows use the same height.
  const double rowH = QFontMetricsF(body, &pdf).height() * 1.3;
  auto tableRow = [&](const QStringList &cells, const QFont &f, bool rule) {
    room(rowH);
    p.setFont(f);
    // The label takes 22 % of the width and the figures share the rest: with six columns about 38
    // mm and five times 27 mm. The lower bound of 1 avoids dividing by zero for a lone label.
    const double labelW = width * 0.22, colW = (width - labelW) / std::max<qsizetype>(1, cells.size() - 1);
    for (qsizetype c = 0; c < cells.size(); ++c) {
      const QRectF r = c == 0 ? QRectF(0, y, labelW, rowH) : QRectF(labelW + (c - 1) * colW, y, colW - 1 * mm, rowH);
      const QString text = QFontMetricsF(f, &pdf).elidedText(cells[c], Qt::ElideRight, r.width());
      p.drawText(r, (c ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, text);
    }
    y += rowH;
    if (rule) {
      p.setPen(QPen(Qt::gray, 0.2 * mm));
      p.drawLine(QPointF(0, y), QPointF(width, y));
      // Text is drawn with the pen too, so later rows would come out gray without this.
      p.setPen(Qt::black);
    }
  };

  const size_t groups = in.result.groups.size();
  line(QStringLiteral("Lot report: %1, %2 %3").arg(in.type).arg(groups).arg(quads ? (groups == 1 ? QStringLiteral("quad") : QStringLiteral("quads"))
                                                                             : (groups == 1 ? QStringLiteral("pair") : QStringLiteral("pairs"))),
       title);
  line(QStringLiteral("Printed %1").arg(in.printed.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))), body);
  if (!in.recipe.isEmpty()) line(QStringLiteral("Recipe: %1").arg(in.recipe), body);
  // The region's wording brings its own "over" or "along"; only a working point needs "at".
  line(QStringLiteral("Compared %1%2").arg(in.options.region ? QString() : QStringLiteral("at "), ComparedText(in)), body);
  line(QStringLiteral("Tolerances: %1").arg(TolerancesText(in)), body);
  if (in.options.region) line(QStringLiteral("Figures below: each tube's latest quick test"), body);
  line(QStringLiteral("Spread: the largest difference between two members of a group, against their mean"), body);
  if (!in.result.optimal)
    line(QStringLiteral("The best grouping found in the time allowed; not proven the best there is."), body);
  y += 4 * mm;

  for (const match::Group &g : in.result.groups) {
    // front() below needs at least one tube.
    if (g.tubes.empty()) continue;
    Table t{in.lot[size_t(g.tubes.front())].sections.size(), in.lot[size_t(g.tubes.front())].pentode};
    // The tubes' rows plus four more: the heading, the column heads, the spread and one to spare,
    // so a pair asks for six.
    room(rowH * double(g.tubes.size() + 4)); // a group stays on one page
    // This spread is the matching's own figure for the group; the row below the tubes is worked
    // out here, column by column.
    line(QStringLiteral("%1    spread %2").arg(g.name, Percent(g.spread)), bold);
    tableRow(t.head(), bold, true);
    for (int k : g.tubes) tableRow(t.row(in.lot[size_t(k)]), body, false);
    tableRow(t.spread(SpreadOf(g, in.lot)), bold, false);
    y += 4 * mm;
  }
  if (in.result.groups.empty()) line(quads ? QStringLiteral("No quads match.") : QStringLiteral("No pairs match."), bold);

  if (!in.result.left.isEmpty()) {
    size_t sections = 1;
    bool pentode = false;
    for (const match::Tube &tube : in.lot)
      if (in.result.left.contains(tube.label)) {
        // The table is as wide as the left-over tube with the most sections, so a double triode
        // among single ones sets two sections for all.
        sections = std::max(sections, tube.sections.size());
        pentode = pentode || tube.pentode;
      }
    Table t{sections, pentode};
    // Keeps the heading, the column heads and the first tube together; a long list may run on to
    // further pages.
    room(rowH * 3);
    line(QStringLiteral("Left over: %1").arg(in.result.left.size()), bold);
    tableRow(t.head(), bold, true);
    // Rows follow the order of the left-over labels, not that of the lot.
    for (const QString &label : in.result.left)
      for (const match::Tube &tube : in.lot)
        if (tube.label == label) tableRow(t.row(tube), body, false);
    y += 4 * mm;
  }
  if (!in.result.excluded.empty()) {
    QStringList why;
    for (const match::Excluded &e : in.result.excluded) why << QStringLiteral("%1 (%2)").arg(e.label, match::ReasonText(e.reason));
    line(QStringLiteral("Not compared: %1").arg(why.join(QStringLiteral(", "))), body);
  }
  // Ending the painter finishes the document and writes its closing part to the buffer, so the
  // bytes are complete only after this.
  p.end();
  return bytes;
}

bool WriteLotReport(const QString &path, const LotReportInput &in, QString *error) {
  QString why;
  // The whole PDF is made in memory before the file is touched. `error` may be null; the reason
  // for a failure is then dropped.
  if (WriteFileBytes(path, LotReportPdf(in), &why)) return true;
  if (error)
    *error = QStringLiteral("The lot report could not be saved as \"%1\": %2")
                 .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), why);
  return false;
}

} // namespace library
