// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/SessionRecords.h"

#include "files/SetupFile.h"
#include "model/Koren.h"
#include "quicktest/Analysis.h"
#include "quicktest/Fields.h"
#include "quicktest/Points.h"
#include "session/Session.h"

#include <cmath>

namespace library {

namespace {
std::optional<double> MuOf(const quicktest::Figure &ra, const quicktest::Figure &gm) {
  if (!ra.exact || !gm.exact) return std::nullopt;
  return *ra.exact * *gm.exact / 1000.0;
}

// The figures of each section of the test of `kind` whose points are in `m`.
std::vector<QuickSection> SectionsOf(const MeasMatrix &m, int kind, const Session &s) {
  auto at = [&](int r, int c) { return m[static_cast<size_t>(r)][static_cast<size_t>(c)]; };
  std::vector<QuickSection> out;
  if (kind == 1) {
    const auto r = quicktest::AnalyzeTriode(m, s.dblQTTIa1Nom, s.dblQTTIa2Nom);
    const int cur[2] = {1, 2};
    for (size_t k = 0; k < 2; ++k) {
      QuickSection sec;
      sec.iaMa = at(2, cur[k]);
      sec.gm = r[k].gm.exact;
      sec.raOhm = r[k].ra.exact;
      sec.mu = MuOf(r[k].ra, r[k].gm);
      out.push_back(sec);
    }
  } else {
    const auto r = quicktest::AnalyzePentode(m, s.dblQTPIaNom);
    QuickSection sec;
    sec.iaMa = at(1, 1);
    sec.isMa = at(1, 2);
    sec.gm = r.gm.exact;
    sec.raOhm = r.ra.exact;
    sec.mu = MuOf(r.ra, r.gm);
    out.push_back(sec);
  }
  return out;
}
} // namespace

QuickResult QuickFromSession(const Session &s, int kind, const TubeType *type, const Thresholds &th,
                             const quicktest::ModeRun *run) {
  const MeasMatrix &m = s.dblMeasMatrix;
  QuickResult q;
  q.kind = kind;
  const int points = kind == 1 ? quicktest::kTriodePoints : quicktest::kPentodePoints;
  for (int r = 0; r < points; ++r) q.points.push_back(m[static_cast<size_t>(r)]);
  if (kind == 1) {
    q.va = s.dblQTTVa1;
    q.vs = s.dblQTTVa2;
    q.vg = s.dblQTTVg;
    q.vaPct = s.dblQTTVa1Proc;
    q.vsPct = s.dblQTTVa2Proc;
    q.vgPct = s.dblQTTVgProc;
    q.nominal1 = s.dblQTTIa1Nom;
    q.nominal2 = s.dblQTTIa2Nom;
  } else {
    q.va = s.dblQTPVa;
    q.vs = s.dblQTPVs;
    q.vg = s.dblQTPVg;
    q.vaPct = s.dblQTPVaProc;
    q.vsPct = s.dblQTPVsProc;
    q.vgPct = s.dblQTPVgProc;
    q.nominal1 = s.dblQTPIaNom;
  }
  q.sections = SectionsOf(m, kind, s);
  const bool atCurrent = run && run->mode == quicktest::Mode::AtCurrent && run->vg[0];
  if (atCurrent) q.mode = quicktest::Mode::AtCurrent;
  for (size_t k = 0; k < q.sections.size(); ++k)
    q.sections[k].vg = !atCurrent ? q.vg : k < 2 && run->vg[k] ? *run->vg[k] : *run->vg[0];
  if (type) Evaluate(q, *type, th);
  if (run && run->lifeHeaterPct && !run->lifePoints.empty()) {
    MeasMatrix reduced = m;
    for (size_t r = 0; r < run->lifePoints.size(); ++r) reduced[r] = run->lifePoints[r];
    std::vector<QuickSection> low = SectionsOf(reduced, kind, s);
    q.life = LifeOf(q.sections, low, *run->lifeHeaterPct, th); // the sections the type has
  }
  return q;
}

FamilyResult FamilyFromSession(const Session &s) {
  FamilyResult f;
  for (int r = 0; r < kBlockRows; ++r) {
    const MatrixRow &row = s.dblMeasMatrix[static_cast<size_t>(r)];
    if (row[0] == 0) break;
    f.rows.push_back(row);
  }
  if (s.tubeModel) {
    const model::TubeModel &t = *s.tubeModel;
    ModelRecord m;
    m.kind = QString::fromLatin1(model::KindName(t.kind));
    for (const char *n : model::ParamNames(t.kind)) m.names << QString::fromLatin1(n);
    m.values = model::ParamValues(t.kind, t.params);
    m.rmsMa = t.rmsMa;
    m.rmsPercent = t.rmsPercent;
    m.pointsUsed = t.pointsUsed;
    f.model = m;
  }
  return f;
}

QStringList SetupLinesOf(const Session &s) { return files::SetupFileLines(s.SetupData()); }

QString ReferenceRefusal(const Session &s, const TubeType &t) {
  using namespace quicktest;
  const ReferencePoint &p = t.ref;
  const bool pentode = t.kind == TypeKind::Pentode;
  auto outside = [](const QString &what) {
    return QStringLiteral("The reference point of this type cannot be tested: %1").arg(what);
  };
  struct Check {
    const char *name;
    double centre, percent;
    bool grid;
  };
  const double vs = pentode ? p.vs.value_or(0) : p.va;
  const Check checks[3] = {{"Va", p.va, pentode ? s.dblQTPVaProc : s.dblQTTVa1Proc, false},
                           {pentode ? "Vs" : "Va2", vs, pentode ? s.dblQTPVsProc : s.dblQTTVa2Proc, false},
                           {"Vg", p.vg, pentode ? s.dblQTPVgProc : s.dblQTTVgProc, true}};
  for (const Check &c : checks) {
    const ColumnLimits b = c.grid ? kGridBounds : kAnodeBounds;
    const double step = StepVolts(c.centre, c.percent, c.grid);
    if (!b.contains(c.centre) || !b.contains(c.centre + step) || !b.contains(c.centre - step))
      return outside(QStringLiteral("%1 %2 V +/- %3 V lies outside the quick test's %4 to %5 V")
                         .arg(QString::fromLatin1(c.name))
                         .arg(c.centre)
                         .arg(step)
                         .arg(b.lo)
                         .arg(b.hi));
  }
  if (!kNominalBounds.contains(p.iaMa))
    return outside(QStringLiteral("Ia %1 mA lies outside the quick test's %2 to %3 mA").arg(p.iaMa).arg(kNominalBounds.lo).arg(kNominalBounds.hi));
  if (p.va > t.vaMaxV) return outside(QStringLiteral("Va %1 V is above the type's %2 V").arg(p.va).arg(t.vaMaxV));
  if (pentode && t.vsMaxV && vs > *t.vsMaxV)
    return outside(QStringLiteral("Vs %1 V is above the type's %2 V").arg(vs).arg(*t.vsMaxV));
  if (p.va * p.iaMa / 1000 > t.paMaxW)
    return outside(QStringLiteral("%1 W at the anode is above the type's %2 W").arg(p.va * p.iaMa / 1000).arg(t.paMaxW));
  return {};
}

void SetQuickCentres(Session &s, int kind, double va, double vs, double vg, double iaMa) {
  if (kind == 2) {
    s.dblQTPVa = va;
    s.dblQTPVs = vs;
    s.dblQTPVg = vg;
    s.dblQTPIaNom = iaMa;
  } else {
    s.dblQTTVa1 = va;
    s.dblQTTVa2 = vs;
    s.dblQTTVg = vg;
    s.dblQTTIa1Nom = iaMa;
    s.dblQTTIa2Nom = iaMa;
  }
  s.intQTtype = kind == 2 ? 2 : 1;
}

QString ApplyReference(Session &s, const TubeType &t) {
  if (const QString why = ReferenceRefusal(s, t); !why.isEmpty()) return why;
  const ReferencePoint &p = t.ref;
  if (t.kind == TypeKind::Pentode)
    SetQuickCentres(s, 2, p.va, p.vs.value_or(p.va), p.vg, p.iaMa);
  else
    SetQuickCentres(s, 1, p.va, p.va, p.vg, p.iaMa);
  return {};
}

bool LoadFamily(Session &s, const TestRecord &t, QString *error, const QString &label, const QString &type) {
  if (!t.family) {
    if (error) *error = QStringLiteral("The test is not a family");
    return false;
  }
  const files::SetupParse parse = files::ParseSetupFile(t.setupLines);
  if (!parse.data) {
    if (error) *error = QStringLiteral("The kept set-up cannot be read: line %1: %2").arg(parse.line).arg(parse.fault);
    return false;
  }
  s.ApplySetup(*parse.data);
  s.ResetMatrix();
  MeasMatrix &m = s.dblMeasMatrix;
  const size_t n = std::min<size_t>(t.family->rows.size(), kBlockRows);
  for (size_t r = 0; r < n; ++r) m[r] = t.family->rows[r];
  if (n < static_cast<size_t>(kBlockRows)) m[n] = MatrixRow{};
  // The model kept with the family comes back with it, as fitted to that tube.
  s.tubeModel.reset();
  s.tubeModelLabel.clear();
  s.tubeModelType.clear();
  if (const auto &m = t.family->model) {
    const auto kind = model::KindFromName(m->kind.toStdString());
    if (kind && m->values.size() == size_t(model::ParamCount(*kind))) {
      model::TubeModel tm;
      tm.kind = *kind;
      tm.params = model::ParamsFromValues(*kind, m->values);
      tm.rmsMa = m->rmsMa;
      tm.rmsPercent = m->rmsPercent;
      tm.pointsUsed = m->pointsUsed;
      s.tubeModel = tm;
      s.tubeModelLabel = label;
      s.tubeModelType = type;
    }
  }
  s.blnModelPlot = false;
  s.runRecord.reset();
  s.DrawPicture();
  emit s.tubeModelChanged();
  return true;
}

} // namespace library
