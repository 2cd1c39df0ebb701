// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Match.h"

#include "cli/Terminal.h"
#include "library/MatchLot.h"
#include "match/Match.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <cmath>
#include <cstdio>

namespace cli {

const char *const kMatchHelp =
    "Usage: velmor-cli [OPTIONS] match --type T --pairs|--quads [--tol-ia P] [--tol-gm P] [--tol-curve V]\n"
    "                                  [--leave-out-unbalanced] [--label-groups]\n"
    "Groups the library's tubes of one type (velmor-library.sqlite in the working folder) into\n"
    "the most pairs or quads that match, the closest among those, from each tube's latest quick\n"
    "test. Tubes tested at other conditions than most of the lot are left out, and said why.\n"
    "  --type T     the tube type (a name or an alias)\n"
    "  --pairs      groups of two\n"
    "  --quads      groups of four, every two of which match\n"
    "  --tol-ia P   the largest difference in Ia, percent of the two tubes' mean (default 5)\n"
    "  --tol-gm P   the same for gm (default 5)\n"
    "  --tol-curve V  also compare kept anode families: the largest RMS grid-voltage distance, volts\n"
    "  --leave-out-unbalanced  leave out double triodes whose two sections disagree\n"
    "  --label-groups  writes each group's name (P1, P2, ... or Q1, ...) to its tubes' records\n"
    "--json prints {\"groups\": [{\"name\", \"labels\", \"spread\"}], \"left\", \"excluded\", \"optimal\"},\n"
    "spreads as fractions (0.05 for 5 %).\n";

namespace {

void Err(const QString &text) { PrintErr(text + QLatin1Char('\n')); }
void Out(const QString &text) { PrintOut(text); }
int Usage(const QString &why) { return PrintUsage(why, QStringLiteral("match")); }

QString Num(double v, int decimals) { return QString::number(v, 'f', decimals); }
QString Percent(double fraction) { return Num(fraction * 100.0, 2) + QLatin1Char('%'); }

QString Figures(const match::Tube &t) {
  QStringList parts;
  for (size_t k = 0; k < t.sections.size(); ++k)
    parts << QStringLiteral("Ia%1 %2 mA gm%1 %3 mA/V").arg(k + 1).arg(Num(t.sections[k].ia, 3), Num(t.sections[k].gm, 3));
  QString text = parts.join(QStringLiteral("  "));
  if (t.sections.size() == 2) {
    const auto b = library::BalanceOf(t.sections[0].ia, t.sections[1].ia, t.sections[0].gm, t.sections[1].gm);
    if (b) text += QStringLiteral("  balance %1%2").arg(Percent(*b), t.unbalanced ? QStringLiteral(" unbalanced") : QString());
  }
  return text;
}

} // namespace

int MatchCommand(const QStringList &args, bool json) {
  if (args.contains(QStringLiteral("--help"))) return Out(QString::fromLatin1(kMatchHelp)), kDone;
  QString type;
  match::Options options;
  int arrangements = 0;
  bool labelGroups = false;
  for (int i = 0; i < args.size(); ++i) {
    const QString &a = args[i];
    if (a == QStringLiteral("--pairs") || a == QStringLiteral("--quads")) {
      ++arrangements;
      options.arrangement = a == QStringLiteral("--pairs") ? match::Arrangement::Pairs : match::Arrangement::Quads;
    } else if (a == QStringLiteral("--leave-out-unbalanced")) {
      options.leaveOutUnbalanced = true;
    } else if (a == QStringLiteral("--label-groups")) {
      labelGroups = true;
    } else if (a == QStringLiteral("--type") || a == QStringLiteral("--tol-ia") || a == QStringLiteral("--tol-gm") ||
               a == QStringLiteral("--tol-curve")) {
      if (i + 1 >= args.size()) return Usage(QStringLiteral("%1 needs a value").arg(a));
      const QString v = args[++i];
      if (a == QStringLiteral("--type")) {
        type = v;
        continue;
      }
      bool ok = false;
      const double x = v.toDouble(&ok);
      if (!ok || !std::isfinite(x) || x < 0)
        return Usage(QStringLiteral("%1 takes a number from 0 up, not %2").arg(a, v));
      if (a == QStringLiteral("--tol-ia")) options.tolIaPercent = x;
      else if (a == QStringLiteral("--tol-gm")) options.tolGmPercent = x;
      else options.tolCurveVolts = x;
    } else {
      return Usage(a.startsWith(QStringLiteral("--")) ? QStringLiteral("unknown option %1").arg(a)
                                                     : QStringLiteral("match takes no %1").arg(a));
    }
  }
  if (type.isEmpty()) return Usage(QStringLiteral("match needs --type"));
  if (arrangements != 1) return Usage(QStringLiteral("match needs one of --pairs and --quads"));

  const QString path = QDir::current().filePath(library::kLibraryFileName);
  std::vector<match::Tube> lot;
  // Without a library there is nothing to match; asking makes none, unless groups are to be
  // written. The starter set still tells a known type from an unknown one.
  if (!labelGroups && !QFileInfo::exists(path)) {
    bool known = false;
    for (const library::TubeType &t : library::StarterTypes()) known = known || t.answersTo(type);
    if (!known) {
      Err(QStringLiteral("The library knows no tube type \"%1\"").arg(type));
      return kRefused;
    }
  }
  std::unique_ptr<library::Library> lib;
  if (labelGroups || QFileInfo::exists(path)) {
    QString error;
    lib = library::Library::Open(path, &error, labelGroups);
    if (!lib) {
      Err(error);
      return kFileFault;
    }
    const auto got = library::MatchLot(*lib, type, &error);
    if (!got) {
      Err(error);
      return kRefused;
    }
    if (!lib->lastError().isEmpty()) {
      Err(lib->lastError());
      return kFileFault;
    }
    lot = *got;
  }

  const match::Result r = match::Match(lot, options);
  if (labelGroups) {
    QString error;
    if (!library::LabelGroups(*lib, type, r, &error)) {
      Err(error);
      return kFileFault;
    }
  }
  if (json) {
    Out(QString::fromUtf8(QJsonDocument(match::ToJson(r)).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
    return kDone;
  }
  auto tubeOf = [&](int index) -> const match::Tube & { return lot[size_t(index)]; };
  const size_t compared = lot.size() - r.excluded.size();
  if (compared > 0) {
    QString at = QStringLiteral("Compared at Va %1 V").arg(r.conditions.va);
    if (r.conditions.vs != 0) at += QStringLiteral(", Vs %1 V").arg(r.conditions.vs);
    Out(at + QStringLiteral(", Vg %1 V: %2 tubes\n").arg(r.conditions.vg).arg(compared));
  }
  for (const match::Group &g : r.groups) {
    Out(QStringLiteral("%1  spread %2\n").arg(g.name, Percent(g.spread)));
    for (int t : g.tubes) Out(QStringLiteral("  %1  %2\n").arg(tubeOf(t).label, Figures(tubeOf(t))));
  }
  if (r.groups.empty()) Out(QStringLiteral("No %1 match.\n").arg(options.arrangement == match::Arrangement::Pairs ? QStringLiteral("pairs") : QStringLiteral("quads")));
  if (!r.left.isEmpty()) Out(QStringLiteral("Left over: %1\n").arg(r.left.join(QStringLiteral(", "))));
  for (const match::Excluded &e : r.excluded) Out(QStringLiteral("Left out: %1, %2\n").arg(e.label, match::ReasonText(e.reason)));
  if (!r.optimal) Out(QStringLiteral("The best grouping found in the time allowed; not proven the best there is.\n"));
  return kDone;
}

} // namespace cli
