// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/Labels.h"

#include "files/TextFile.h"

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

// Device units per millimetre: the writer's resolution is fine enough for 0.2 mm lines.
constexpr int kDpi = 600;
constexpr double kMm = kDpi / 25.4;
// A printer cannot print to the very edge of a label: the text keeps this far from it.
constexpr double kPaddingMm = 2.5;

QString Volts(double v) { return QString::number(v, 'g', 4) + QStringLiteral(" V"); }

// The figure of each section, "1.087 / 0.9981".
QString PerSection(const std::vector<double> &values) {
  QStringList parts;
  for (double v : values) parts << LabelFigure(v);
  return parts.join(QStringLiteral(" / "));
}

QString ConditionsOf(const QuickResult &q) {
  QString text = QStringLiteral("Va ") + Volts(q.va);
  if (q.kind == 2 && q.vs) {
    text += QStringLiteral("  Vs ") + Volts(*q.vs);
  } else if (q.sections.size() > 1 && q.vs && std::abs(*q.vs - q.va) > 1e-9) {
    // Both anodes of a double triode, when they were not at one voltage.
    text = QStringLiteral("Va %1 / %2").arg(QString::number(q.va, 'g', 4), Volts(*q.vs));
  }
  return text + QStringLiteral("  Vg ") + Volts(q.vg);
}

} // namespace

QString LabelFigure(double v) {
  if (!std::isfinite(v)) return QStringLiteral("-");
  return QString::number(v, 'g', 4);
}

LabelFields FieldsOf(const TubeTests &tube) {
  LabelFields f;
  f.label = tube.tube.label;
  f.type = tube.tube.type;
  f.group = tube.tube.group;
  // The latest quick test: the one a matching compared, and the one the list shows.
  const TestRecord *latest = nullptr;
  for (const TestRecord &t : tube.tests)
    if (t.kind == TestKind::Quick && t.quick) latest = &t;
  if (!latest) return f;
  const QuickResult &q = *latest->quick;
  f.tested = true;
  f.pentode = q.kind == 2;
  for (const QuickSection &s : q.sections) {
    f.ia.push_back(s.iaMa);
    f.gm.push_back(s.gm.value_or(NAN));
    if (f.pentode) f.is.push_back(s.isMa.value_or(NAN));
  }
  f.conditions = ConditionsOf(q);
  f.recipe = latest->recipe;
  f.date = latest->at.toLocalTime().date();
  return f;
}

std::vector<LabelFields> GroupLabels(const Library &lib, const match::Result &result, int group) {
  std::vector<LabelFields> out;
  for (size_t g = 0; g < result.groups.size(); ++g) {
    if (group >= 0 && size_t(group) != g) continue;
    for (const QString &label : result.groups[g].labels) {
      auto tube = lib.tube(label);
      if (!tube) continue;
      tube->group = result.groups[g].name;
      out.push_back(FieldsOf({*tube, lib.tests(label)}));
    }
  }
  return out;
}

std::vector<LabelRow> LabelRows(const LabelFields &f) {
  std::vector<LabelRow> rows;
  rows.push_back({f.label, f.type});
  const QString date = f.date.isValid() ? f.date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
  rows.push_back({f.group.isEmpty() ? QString() : QStringLiteral("Group ") + f.group, date});
  if (!f.tested) {
    rows.push_back({QStringLiteral("No quick test kept"), {}});
    return rows;
  }
  QString ia = QStringLiteral("Ia %1 mA").arg(PerSection(f.ia));
  if (f.pentode) ia += QStringLiteral("  Is %1 mA").arg(PerSection(f.is));
  rows.push_back({ia, {}});
  rows.push_back({QStringLiteral("gm %1 mA/V").arg(PerSection(f.gm)), {}});
  rows.push_back({f.recipe.isEmpty() ? f.conditions : f.recipe + QStringLiteral(": ") + f.conditions, {}});
  if (!f.bench.isEmpty()) rows.push_back({QStringLiteral("Bench ") + f.bench, {}});
  return rows;
}

QString LabelLayoutName(LabelLayout l) {
  return l == LabelLayout::A4x24 ? QStringLiteral("a4-24") : QStringLiteral("roll-62");
}

std::optional<LabelLayout> LabelLayoutFromName(const QString &name) {
  for (LabelLayout l : {LabelLayout::A4x24, LabelLayout::Roll62})
    if (name.trimmed().compare(LabelLayoutName(l), Qt::CaseInsensitive) == 0) return l;
  return std::nullopt;
}

QSizeF LabelSizeMm(LabelLayout l) { return l == LabelLayout::A4x24 ? QSizeF(70, 37) : QSizeF(62, 37); }
QSizeF LabelPageMm(LabelLayout l) { return l == LabelLayout::A4x24 ? QSizeF(210, 297) : LabelSizeMm(l); }
int LabelsPerPage(LabelLayout l) { return l == LabelLayout::A4x24 ? 24 : 1; }

QRectF LabelBoxMm(LabelLayout l, int place) {
  const QSizeF size = LabelSizeMm(l);
  if (l == LabelLayout::Roll62) return QRectF(QPointF(0, 0), size);
  // Three across, eight down, from the sheet's top left corner: 210 x 296 mm of the 297.
  return QRectF(QPointF((place % 3) * size.width(), (place / 3) * size.height()), size);
}

namespace {

void DrawLabel(QPainter &p, QPaintDevice *device, const QRectF &boxMm, const LabelFields &f) {
  const QRectF inner(boxMm.left() * kMm + kPaddingMm * kMm, boxMm.top() * kMm + kPaddingMm * kMm,
                     (boxMm.width() - 2 * kPaddingMm) * kMm, (boxMm.height() - 2 * kPaddingMm) * kMm);
  QFont head(QStringLiteral("DejaVu Sans"), 12, QFont::Bold);
  QFont body(QStringLiteral("DejaVu Sans"), 9);
  const std::vector<LabelRow> rows = LabelRows(f);
  double y = inner.top();
  for (size_t r = 0; r < rows.size(); ++r) {
    const QFont &font = r == 0 ? head : body;
    p.setFont(font);
    const QFontMetricsF m(font, device);
    const double rowH = m.height() * 1.15;
    if (y + m.height() > inner.bottom() + 0.5 * kMm) break; // a row that does not fit is left off, never drawn over the edge
    const double rightW = rows[r].right.isEmpty() ? 0 : m.horizontalAdvance(rows[r].right) + 2 * kMm;
    // One line a row: a line break typed into a label would write over the row below.
    const QString left = m.elidedText(QString(rows[r].left).replace(QLatin1Char('\n'), QLatin1Char(' ')), Qt::ElideRight,
                                      inner.width() - rightW);
    p.drawText(QRectF(inner.left(), y, inner.width(), rowH), Qt::AlignLeft | Qt::AlignTop, left);
    if (!rows[r].right.isEmpty())
      p.drawText(QRectF(inner.left(), y, inner.width(), rowH), Qt::AlignRight | Qt::AlignTop, rows[r].right);
    y += rowH;
  }
}

} // namespace

QByteArray LabelsPdf(const std::vector<LabelFields> &labels, LabelLayout layout) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter pdf(&buffer);
  const QSizeF page = LabelPageMm(layout);
  pdf.setPageSize(layout == LabelLayout::A4x24
                      ? QPageSize(QPageSize::A4)
                      : QPageSize(page, QPageSize::Millimeter, QStringLiteral("62 mm label"), QPageSize::ExactMatch));
  // The page as given: a roll label is wider than it is tall, and the printer feeds it so.
  pdf.setPageOrientation(QPageLayout::Portrait);
  pdf.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
  pdf.setResolution(kDpi);
  pdf.setTitle(QStringLiteral("Velmor tube labels"));
  pdf.setCreator(QStringLiteral("Velmor"));
  QPainter p(&pdf);
  const int perPage = LabelsPerPage(layout);
  for (size_t i = 0; i < labels.size(); ++i) {
    const int place = int(i % size_t(perPage));
    if (i > 0 && place == 0) pdf.newPage();
    const QRectF box = LabelBoxMm(layout, place);
    if (layout == LabelLayout::A4x24) {
      // The label's outline, thin and grey: it shows how the sheet lines up with the die-cut
      // labels, and on plain paper where to cut.
      p.setPen(QPen(QColor(150, 150, 150), 0.2 * kMm));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(box.left() * kMm, box.top() * kMm, box.width() * kMm, box.height() * kMm));
    }
    p.setPen(Qt::black);
    DrawLabel(p, &pdf, box, labels[i]);
  }
  p.end();
  return bytes;
}

bool WriteLabels(const QString &path, const std::vector<LabelFields> &labels, LabelLayout layout, QString *error) {
  QString why;
  if (WriteFileBytes(path, LabelsPdf(labels, layout), &why)) return true;
  if (error)
    *error = QStringLiteral("The labels could not be saved as \"%1\": %2")
                 .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), why);
  return false;
}

} // namespace library
