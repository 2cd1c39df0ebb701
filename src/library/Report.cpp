// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/Report.h"

#include "files/SetupFile.h"
#include "files/TextFile.h"
#include "library/SessionRecords.h"
#include "measure/MeasTypes.h"
#include "session/Session.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cmath>

namespace library {

std::optional<ReportInput> ReportFor(const Library &lib, const QString &label, QString *error) {
  const auto tube = lib.tube(label);
  if (!tube) {
    if (error) *error = QStringLiteral("The library holds no tube \"%1\"").arg(label);
    return std::nullopt;
  }
  const auto type = lib.findType(tube->type);
  if (!type) {
    if (error) *error = QStringLiteral("The type %1 of the tube is missing from the library").arg(tube->type);
    return std::nullopt;
  }
  ReportInput in{*tube, *type, {}, {}, {}};
  for (TestRecord &t : lib.tests(label)) // oldest first: the last of each kind stays
    (t.kind == TestKind::Quick ? in.quick : in.family) = t;
  if (!tube->group.isEmpty())
    for (const TubeSummary &o : lib.list(tube->type))
      if (o.group == tube->group && o.label != tube->label) in.mates << o.label;
  return in;
}

QString GroupLine(const QString &group, const QStringList &mates) {
  if (group.isEmpty()) return {};
  const QString what = group.startsWith(QLatin1Char('P')) ? QStringLiteral("pair")
                       : group.startsWith(QLatin1Char('Q')) ? QStringLiteral("quad")
                                                            : QStringLiteral("group");
  QString text = QStringLiteral("matched %1 %2").arg(what, group);
  if (!mates.isEmpty()) text += QStringLiteral(" with ") + mates.join(QStringLiteral(", "));
  return text;
}

namespace {

QString Num(double v, int digits = 4) {
  if (!std::isfinite(v)) return QStringLiteral("-");
  return QString::number(v, 'g', digits);
}
QString Num(const std::optional<double> &v, int digits = 4) { return v ? Num(*v, digits) : QStringLiteral("-"); }
QString Pct(const std::optional<double> &v) { return v ? QString::number(*v, 'f', 1) + QStringLiteral(" %") : QStringLiteral("-"); }
QString When(const QDateTime &t) { return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")); }

// The kept family drawn as the plot draws it, under its own set-up.
QImage FamilyImage(const TestRecord &t) {
  Session s;
  s.SelectMeas();
  s.blnFormReady = true;
  if (!LoadFamily(s, t, nullptr)) return {};
  return s.canvas.image().copy();
}

} // namespace

QByteArray ReportPdf(const ReportInput &in) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter pdf(&buffer);
  pdf.setPageSize(QPageSize(QPageSize::A4));
  pdf.setResolution(300);
  pdf.setTitle(QStringLiteral("Velmor tube report: %1").arg(in.tube.label));
  pdf.setCreator(QStringLiteral("Velmor"));
  pdf.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
  QPainter p(&pdf);
  const double mm = 300 / 25.4;
  const int width = pdf.width();
  double y = 0;
  QFont title(QStringLiteral("DejaVu Sans"), 16, QFont::Bold);
  QFont body(QStringLiteral("DejaVu Sans"), 10);
  QFont bold(QStringLiteral("DejaVu Sans"), 10, QFont::Bold);
  auto line = [&](const QString &text, const QFont &f = QFont()) {
    p.setFont(f.family().isEmpty() ? QFont(QStringLiteral("DejaVu Sans"), 10) : f);
    const QRectF r(0, y, width, 1000 * mm);
    const QRectF used = p.boundingRect(r, Qt::TextWordWrap, text);
    p.drawText(r, Qt::TextWordWrap, text);
    y += used.height() + 1 * mm;
  };
  auto gap = [&](double m) { y += m * mm; };

  line(QStringLiteral("Tube %1").arg(in.tube.label), title);
  const TubeType &t = in.type;
  line(QStringLiteral("Type: %1%2 (%3)").arg(t.name,
                                             t.aliases.isEmpty() ? QString() : QStringLiteral(" / ") + t.aliases.join(QStringLiteral(" / ")),
                                             KindName(t.kind)), bold);
  line(QStringLiteral("Heater %1 V %2 A; anode up to %3 V and %4 W; data sheet: %5")
           .arg(Num(t.heaterV), Num(t.heaterA), Num(t.vaMaxV), Num(t.paMaxW), t.source.isEmpty() ? QStringLiteral("-") : t.source), body);
  if (!in.tube.group.isEmpty()) line(GroupLine(in.tube.group, in.mates), bold);
  if (!in.tube.notes.isEmpty()) line(QStringLiteral("Notes: %1").arg(in.tube.notes), body);
  line(QStringLiteral("Tests kept: %1; report printed %2").arg(in.tube.tests).arg(When(QDateTime::currentDateTimeUtc())), body);
  gap(4);

  if (in.quick && in.quick->quick) {
    const QuickResult &q = *in.quick->quick;
    line(QStringLiteral("Quick test of %1").arg(When(in.quick->at)), bold);
    const bool pent = q.kind == 2;
    QString cond = QStringLiteral("Va %1 V (+/- %2 %)").arg(Num(q.va), Num(q.vaPct));
    if (q.vs) cond += QStringLiteral(", %1 %2 V (+/- %3 %)").arg(pent ? QStringLiteral("Vs") : QStringLiteral("Va2"), Num(*q.vs), Num(q.vsPct));
    cond += QStringLiteral(", Vg %1 V (+/- %2 %)").arg(Num(q.vg), Num(q.vgPct));
    line(QStringLiteral("Conditions: %1; %2").arg(cond, q.atReference ? QStringLiteral("at the data sheet's point")
                                                                    : QStringLiteral("not at the data sheet's point: no verdict")), body);
    // The figures against the reference, one column per section.
    QStringList head{QStringLiteral("")};
    for (size_t k = 0; k < q.sections.size(); ++k)
      head << (q.sections.size() > 1 ? QStringLiteral("section %1").arg(k + 1) : QStringLiteral("measured"));
    head << QStringLiteral("data sheet");
    std::vector<QStringList> rows{head};
    auto row = [&](const QString &name, auto get, const QString &ref) {
      QStringList r{name};
      for (const QuickSection &s : q.sections) r << get(s);
      r << ref;
      rows.push_back(r);
    };
    row(QStringLiteral("Ia (mA)"), [](const QuickSection &s) { return Num(s.iaMa); }, Num(t.ref.iaMa));
    row(QStringLiteral("Ia of reference"), [](const QuickSection &s) { return Pct(s.iaPct); }, QString());
    if (pent) row(QStringLiteral("Is (mA)"), [](const QuickSection &s) { return Num(s.isMa); }, Num(t.ref.isMa));
    row(QStringLiteral("gm (mA/V)"), [](const QuickSection &s) { return Num(s.gm); }, Num(t.ref.gm));
    row(QStringLiteral("gm of reference"), [](const QuickSection &s) { return Pct(s.gmPct); }, QString());
    row(QStringLiteral("ra (ohm)"), [](const QuickSection &s) { return Num(s.raOhm, 5); }, Num(t.ref.raOhm, 5));
    row(QStringLiteral("mu"), [](const QuickSection &s) { return Num(s.mu); }, Num(t.ref.mu));
    p.setFont(body);
    const double colW = width / 5.0, rowH = 6 * mm;
    for (const QStringList &r : rows) {
      for (int c = 0; c < r.size(); ++c)
        p.drawText(QRectF(c * colW, y, colW - 2 * mm, rowH), c ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter, r[c]);
      y += rowH;
    }
    gap(2);
    QString verdict = QStringLiteral("Verdict: %1").arg(q.verdict ? VerdictName(*q.verdict) : QStringLiteral("none"));
    if (q.balance)
      verdict += QStringLiteral("    Balance: %1 %%2").arg(QString::number(*q.balance * 100, 'f', 1),
                                                        q.unbalanced ? QStringLiteral(" (unbalanced)") : QString());
    line(verdict, title);
    gap(4);
  } else {
    line(QStringLiteral("No quick test kept."), body);
  }

  if (in.family && in.family->family) {
    const FamilyResult &f = *in.family->family;
    line(QStringLiteral("Family of curves of %1: %2 points").arg(When(in.family->at)).arg(f.rows.size()), bold);
    if (const files::SetupParse setup = files::ParseSetupFile(in.family->setupLines); setup.data) {
      const auto &types = MeasTypes();
      const int k = setup.data->intMeasType;
      if (k >= 0 && size_t(k) < types.size())
        line(QStringLiteral("Measurement: %1").arg(QString::fromLatin1(types[size_t(k)].listText)), body);
    }
    const QImage img = FamilyImage(*in.family);
    if (!img.isNull()) {
      const double w = width, h = w * img.height() / img.width();
      p.drawImage(QRectF(0, y, w, h), img);
      y += h + 2 * mm;
    }
    if (f.model) {
      const ModelRecord &m = *f.model;
      QStringList params;
      for (size_t i = 0; i < m.values.size() && i < size_t(m.names.size()); ++i)
        params << QStringLiteral("%1 = %2").arg(m.names[int(i)], Num(m.values[i], 6));
      line(QStringLiteral("Model %1: %2; RMS %3 mA (%4 %) over %5 points")
               .arg(m.kind, params.join(QStringLiteral(", ")), Num(m.rmsMa), Num(m.rmsPercent))
               .arg(m.pointsUsed), body);
    }
  }
  p.end();
  return bytes;
}

bool WriteReport(const QString &path, const ReportInput &in, QString *error) {
  QString why;
  if (WriteFileBytes(path, ReportPdf(in), &why)) return true;
  if (error)
    *error = QStringLiteral("The report could not be saved as \"%1\": %2")
                 .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), why);
  return false;
}

} // namespace library
