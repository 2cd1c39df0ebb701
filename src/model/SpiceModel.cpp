// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/SpiceModel.h"

#include <QStringList>

namespace model {
namespace {

// Ten significant digits: the file reproduces the fitted currents far below the fit's own
// deviation. No SPICE scale suffix can appear in this form.
QString Num(double v) { return QString::number(v, 'g', 10); }

// ln(1 + e^x) in a form whose exp never overflows: simulators cap exp's argument (ngspice
// near 228), so the plain form collapses the current when the grid is strongly positive.
QString SoftPlus(const QString &x) { return QStringLiteral("(max(%1,0)+ln(1+exp(-abs(%1))))").arg(x); }

// From anode (and screen) to cathode: a DC path for circuits that give the electrode none
// of their own (a capacitor-coupled anode), so the operating point exists. 1 pA per volt.
const QString kLeakOhms = QStringLiteral("1e12");

} // namespace

QString SpiceName(const QString &text) {
  QString out;
  for (QChar ch : text.trimmed()) {
    const bool ok = (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) ||
                    (ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) ||
                    (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || ch == QLatin1Char('_');
    out += ok ? ch : QLatin1Char('_');
  }
  out = out.left(40);
  bool any = false;
  for (QChar ch : out)
    if (ch != QLatin1Char('_')) any = true;
  return any ? out : QStringLiteral("TUBE");
}

QString SpiceText(const TubeModel &model, const QString &name, const QString &typeText, const QDate &date) {
  const KorenParams &p = model.params;
  const bool pentode = model.kind == Kind::Pentode;
  const QString n = SpiceName(name);
  const QString kindText = model.kind == Kind::Triode    ? QStringLiteral("Koren triode")
                           : model.kind == Kind::Pentode ? QStringLiteral("Koren pentode")
                           : model.kind == Kind::GridTriode
                               ? QStringLiteral("triode with grid current")
                               : QStringLiteral("Cohen-Helie triode");
  QStringList l;
  l << QStringLiteral("* %1: %2 model fitted by Velmor V3.10").arg(n, kindText);
  l << QStringLiteral("* Date: %1").arg(date.toString(Qt::ISODate));
  l << QStringLiteral("* Measurement: %1").arg(typeText);
  l << QStringLiteral("* Points used: %1 of %2 measured").arg(model.pointsUsed).arg(model.pointsMeasured);
  if (model.pointsLimited > 0)
    l << QStringLiteral("* Left out as limited by the compliance: %1").arg(model.pointsLimited);
  l << QStringLiteral("* RMS deviation: %1 mA (%2 % of the largest current, %3 mA)")
           .arg(QString::number(model.rmsMa, 'g', 4), QString::number(model.rmsPercent, 'g', 3),
                QString::number(model.maxMa, 'g', 4));
  if (model.kind == Kind::GridTriode)
    l << QStringLiteral("* RMS deviation of the grid current: %1 mA (%2 %)")
             .arg(QString::number(model.rmsIgMa, 'g', 4), QString::number(model.rmsIgPercent, 'g', 3));
  QStringList params;
  const std::vector<const char *> names = ParamNames(model.kind);
  const std::vector<double> values = ParamValues(model.kind, p);
  for (size_t i = 0; i < names.size(); ++i) params << QStringLiteral("%1=%2").arg(QLatin1String(names[i]), Num(values[i]));
  l << QStringLiteral("* ") + params.join(QLatin1Char(' '));
  if (model.kind == Kind::GridTriode) {
    l << QStringLiteral("* Pin order: A anode, G grid, K cathode (X1 anode grid cathode %1)").arg(n);
    l << QStringLiteral(".SUBCKT %1 A G K").arg(n);
    // The cathode current (as a voltage at an inner node, 1 V per ampere) and the grid's
    // share of it. The anode counts from 0 V; the tiny terms keep every power's slope finite
    // where its base reaches 0 (an operating point's first guess puts every node there).
    const QString va = QStringLiteral("uramp(V(A,K))");
    const QString root = QStringLiteral("sqrt(%1+%2*%2)").arg(Num(p.KVB), va);
    const QString e1 = QStringLiteral("%1/%2*%3").arg(va, Num(p.KP),
                                                      SoftPlus(QStringLiteral("%1*(1/%2+V(G,K)/%3)").arg(Num(p.KP), Num(p.MU), root)));
    const QString drive = QStringLiteral("pwr(uramp(V(G,K)),3)/(V(G,K)*V(G,K)+1)");
    l << QStringLiteral("BIK ik K V=2*pwr(uramp(%1+%2*(1-%3/%4)),%5)/%6").arg(e1, drive, va, root, Num(p.EX), Num(p.KG1));
    l << QStringLiteral("BSH sh K V=pwr(%1/%2+1e-30,%3)/(pwr(%1/%2+1e-30,%3)+%4*pwr(%5+1e-9,%3))")
             .arg(SoftPlus(QStringLiteral("%1*V(G,K)").arg(Num(p.CG))), Num(p.CG), Num(p.XI), Num(p.KD), va);
    l << QStringLiteral("BA A K I=V(ik,K)*(1-V(sh,K))");
    l << QStringLiteral("BG G K I=V(ik,K)*V(sh,K)");
    l << QStringLiteral("RAK A K %1").arg(kLeakOhms);
    l << QStringLiteral("RGK G K %1").arg(kLeakOhms);
  } else if (!pentode) {
    l << QStringLiteral("* Pin order: A anode, G grid, K cathode (X1 anode grid cathode %1)").arg(n);
    l << QStringLiteral(".SUBCKT %1 A G K").arg(n);
    // E1 >= 0 by uramp, so (1 + sgn E1) becomes a factor 2 and the power never sees a
    // negative base.
    const QString x = model.kind == Kind::Triode
                          ? QStringLiteral("%1*(1/%2+V(G,K)/sqrt(%3+V(A,K)*V(A,K)))").arg(Num(p.KP), Num(p.MU), Num(p.KVB))
                          : QStringLiteral("%1*(1/%2+(V(G,K)+%3)/sqrt(max(%4+%5*V(A,K)+V(A,K)*V(A,K),%6)))")
                                .arg(Num(p.KP), Num(p.MU), Num(p.VCT), Num(p.KVB), Num(p.KVB2),
                                     Num(kCohenHelieRootFloor));
    l << QStringLiteral("BA A K I=2*pwr(uramp(V(A,K)/%1*%2),%3)/%4").arg(Num(p.KP), SoftPlus(x), Num(p.EX), Num(p.KG1));
    l << QStringLiteral("RAK A K %1").arg(kLeakOhms);
  } else {
    l << QStringLiteral("* Pin order: A anode, S screen grid, G control grid, K cathode "
                        "(X1 anode screen grid cathode %1)")
             .arg(n);
    l << QStringLiteral(".SUBCKT %1 A S G K").arg(n);
    // The screen voltage divides: 1 uV keeps a circuit's start at 0 V finite.
    const QString x = QStringLiteral("%1*(1/%2+V(G,K)/(uramp(V(S,K))+1e-6))").arg(Num(p.KP), Num(p.MU));
    l << QStringLiteral("BA A K I=2*pwr(uramp((uramp(V(S,K))+1e-6)/%1*%2),%3)/%4*atan(uramp(V(A,K))/%5)")
             .arg(Num(p.KP), SoftPlus(x), Num(p.EX), Num(p.KG1), Num(p.KVB));
    l << QStringLiteral("BS S K I=pwr(uramp(uramp(V(S,K))/%1+V(G,K)),%2)/%3").arg(Num(p.MU), Num(p.EX), Num(p.KG2));
    l << QStringLiteral("RAK A K %1").arg(kLeakOhms);
    l << QStringLiteral("RSK S K %1").arg(kLeakOhms);
  }
  l << QStringLiteral(".ENDS");
  return l.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

} // namespace model
