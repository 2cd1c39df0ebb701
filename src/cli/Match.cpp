// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Match.h"

#include "cli/Library.h"
#include "cli/Terminal.h"
#include "library/LotReport.h"
#include "library/MatchLot.h"
#include "library/Recipe.h"
#include "match/Match.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <cmath>
#include <cstdio>

namespace cli {

// Runs the match command: it turns the argument list into a type, options and tolerances, fetches
// the lot of tubes from the library, hands it to the matcher, and prints the answer as text or as
// one line of JSON. The flow is strictly in stages: option checks first, then the library, then
// the recipe and region checks, then matching, and only after that the writing of group names and
// the report. A bad option therefore ends the run before the library is opened. Mate finding
// branches off before grouping and writes nothing. The matcher's answers refer to tubes by their
// index in the lot, so the lot must keep its order until the output is done.
const char *const kMatchHelp =
    "Usage: velmor-cli [OPTIONS] match --type T --pairs|--quads [--region va=A..B,vg=C..D |\n"
    "                                  --load-line bplus=V,rl=K,bias=V] [--tol-ia P] [--tol-gm P]\n"
    "                                  [--tol-is P] [--tol-curve V] [--leave-out-unbalanced]\n"
    "                                  [--label-groups [--reserve]] [--recipe R] [--report F.pdf]\n"
    "       velmor-cli [OPTIONS] match --type T --mate LABEL[,LABEL..] [--count N] [--region ...]\n"
    "Groups the library's tubes of one type (velmor-library.sqlite in the working folder) into\n"
    "the most pairs or quads that match, the closest among those, from each tube's latest quick\n"
    "test. Tubes tested at other conditions than most of the lot are left out, and said why.\n"
    "Only tests of one recipe are compared: R, or the one most tubes were last tested with.\n"
    "  --recipe R   compare each tube's latest test of the recipe R (velmor-cli library recipes)\n"
    "  --type T     the tube type (a name or an alias)\n"
    "  --pairs      groups of two\n"
    "  --quads      groups of four, every two of which match\n"
    "  --tol-ia P   the largest difference in Ia, percent of the two tubes' mean (default 5)\n"
    "  --tol-gm P   the same for gm (default 5)\n"
    "  --tol-is P   the same for a pentode's screen current Is (default 10)\n"
    "  --region va=A..B,vg=C..D  compare over this box of each tube's latest kept anode family\n"
    "               instead of at the quick test's point: Ia, gm = dIa/dVg and (pentodes) Is\n"
    "  --load-line bplus=V,rl=K,bias=V  compare along this load line (B+ in V, load in kohm),\n"
    "               the grid swinging from twice the bias to 0 V\n"
    "  --mate L[,L..]  the tubes in stock that match every tube given, best first\n"
    "  --count N    at most N mates (default 5)\n"
    "  --tol-curve V  also compare kept anode families: the largest RMS grid-voltage distance, volts\n"
    "  --leave-out-unbalanced  leave out double triodes whose two sections disagree\n"
    "  --label-groups  writes each group's name (P1, P2, ... or Q1, ...) to its tubes' records\n"
    "  --reserve    with --label-groups: marks the grouped tubes reserved\n"
    "  --report F   the lot report as PDF: each group's members with their figures and spread,\n"
    "               the tolerances and test conditions, and the tubes left over\n"
    "Only tubes in stock are matched or offered (velmor-cli library stock LABEL in|reserved|sold).\n"
    "--json prints {\"groups\": [{\"name\", \"labels\", \"spread\", \"figures\"}], \"left\", \"excluded\",\n"
    "\"optimal\", \"gap\"} (\"gap\" 0 when proved, else {\"groups\", \"spread\"}: at most that many groups\n"
    "more, or for as many a sum of spreads at most that much smaller),\n"
    "or for --mate {\"for\": [...], \"mates\": [{\"label\", \"mismatch\", \"figures\"}]};\n"
    "spreads and mismatches as fractions (0.05 for 5 %), figures in mA and mA/V.\n"
    "Exit status 4: an unknown type or tube, or a region outside every kept family.\n";

namespace {

// Err ends the line itself, so its messages come without a newline; Out prints text as given, so
// its callers must supply one.
void Err(const QString &text) { PrintErr(text + QLatin1Char('\n')); }
void Out(const QString &text) { PrintOut(text); }
// Hands back the exit status, so a check can print its message and leave in one statement: return
// Usage(...).
int Usage(const QString &why) { return PrintUsage(why, QStringLiteral("match")); }

// Fixed notation with a set number of decimals, never an exponent: Num(1.2, 3) gives 1.200.
QString Num(double v, int decimals) { return QString::number(v, 'f', decimals); }
// Takes a fraction, not a percentage: 0.0312 prints as 3.12%. The tolerances in the options are
// already percentages and must not pass through here.
QString Percent(double fraction) { return Num(fraction * 100.0, 2) + QLatin1Char('%'); }

// One tube's figures on one line, with sections numbered from 1: a first section with Ia 1.2 and
// gm 1.6 reads "Ia1 1.200 mA gm1 1.600 mA/V". The screen current is added for pentodes only.
QString Figures(const match::Tube &t) {
  QStringList parts;
  for (size_t k = 0; k < t.sections.size(); ++k)
    parts << QStringLiteral("Ia%1 %2 mA gm%1 %3 mA/V").arg(k + 1).arg(Num(t.sections[k].ia, 3), Num(t.sections[k].gm, 3)) +
                 (t.pentode ? QStringLiteral(" Is %1 mA").arg(Num(t.sections[k].is, 3)) : QString());
  // A tube may be in the lot without any section figures; it gets words instead of an empty
  // string.
  if (t.sections.empty()) return QStringLiteral("no quick test");
  QString text = parts.join(QStringLiteral("  "));
  if (t.sections.size() == 2) {
    // Balance compares two sections, so it is worked out only for tubes with exactly two. When
    // BalanceOf gives no value nothing is added; the "unbalanced" mark is the tube's own flag, not
    // decided here.
    const auto b = library::BalanceOf(t.sections[0].ia, t.sections[1].ia, t.sections[0].gm, t.sections[1].gm);
    if (b) text += QStringLiteral("  balance %1%2").arg(Percent(*b), t.unbalanced ? QStringLiteral(" unbalanced") : QString());
  }
  return text;
}

// Words for the region, used both in results and in the error about a region outside the families.
// Whatever is not a Box is described as a load line, so a further kind would need its own branch.
QString RegionText(const match::Region &r) {
  if (r.kind == match::Region::Kind::Box)
    return QStringLiteral("Va %1..%2 V, Vg %3..%4 V").arg(r.vaFrom).arg(r.vaTo).arg(r.vgFrom).arg(r.vgTo);
  return QStringLiteral("the load line of %1 kohm from %2 V, bias %3 V").arg(r.rlKohm).arg(r.bplus).arg(r.bias);
}

} // namespace

int MatchCommand(const QStringList &args, bool json, const QString &cwd) {
  // Looked for before anything is parsed, so --help wins anywhere in the list, even beside options
  // that would be refused.
  if (args.contains(QStringLiteral("--help"))) return Out(QString::fromLatin1(kMatchHelp)), kDone;
  QString type, report, recipe;
  match::Options options;
  // Counts the flags instead of noting that one was seen: --pairs with --quads, or either of them
  // twice, gives 2 and is refused below.
  int arrangements = 0;
  bool labelGroups = false, reserve = false;
  QStringList mateFor;
  // Stays empty unless --count is given, so that an explicit --count without --mate can be
  // refused; the default of 5 is filled in only at the search.
  std::optional<int> count;
  for (int i = 0; i < args.size(); ++i) {
    const QString &a = args[i];
    if (a == QStringLiteral("--pairs") || a == QStringLiteral("--quads")) {
      ++arrangements;
      options.arrangement = a == QStringLiteral("--pairs") ? match::Arrangement::Pairs : match::Arrangement::Quads;
    } else if (a == QStringLiteral("--leave-out-unbalanced")) {
      options.leaveOutUnbalanced = true;
    } else if (a == QStringLiteral("--label-groups")) {
      labelGroups = true;
    } else if (a == QStringLiteral("--reserve")) {
      reserve = true;
    } else if (a == QStringLiteral("--type") || a == QStringLiteral("--tol-ia") || a == QStringLiteral("--tol-gm") ||
               a == QStringLiteral("--tol-curve") || a == QStringLiteral("--tol-is") || a == QStringLiteral("--region") ||
               a == QStringLiteral("--load-line") || a == QStringLiteral("--mate") || a == QStringLiteral("--count") ||
               a == QStringLiteral("--report") || a == QStringLiteral("--recipe")) {
      if (i + 1 >= args.size()) return Usage(QStringLiteral("%1 needs a value").arg(a));
      // Moves the loop past the value, so that it is not read again as an option of its own.
      const QString v = args[++i];
      // A repeated --type or --recipe replaces the earlier one. An empty recipe counts as none
      // given.
      if (a == QStringLiteral("--type") || a == QStringLiteral("--recipe")) {
        (a == QStringLiteral("--type") ? type : recipe) = v;
        continue;
      }
      if (a == QStringLiteral("--report")) {
        if (v.trimmed().isEmpty()) return Usage(QStringLiteral("--report needs a file name"));
        // Relative names are resolved against the caller's folder, or the process's current one
        // when cwd is empty; an absolute name stays as it is.
        report = QDir(cwd.isEmpty() ? QDir::currentPath() : cwd).absoluteFilePath(v);
        continue;
      }
      if (a == QStringLiteral("--region") || a == QStringLiteral("--load-line")) {
        // Both options fill the same field, so a value already there means either a repeat or a
        // mix of the two.
        if (options.region) return Usage(QStringLiteral("match takes one of --region and --load-line, once"));
        QString why;
        options.region = match::ParseRegion(a == QStringLiteral("--region") ? match::Region::Kind::Box : match::Region::Kind::LoadLine, v, &why);
        if (!options.region) return Usage(QStringLiteral("%1 %2: %3").arg(a, v, why));
        continue;
      }
      if (a == QStringLiteral("--mate")) {
        // Empty pieces are dropped and blanks around labels trimmed: "A1, A2,,A3" gives the three
        // labels A1, A2 and A3.
        mateFor = v.split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (QString &l : mateFor) l = l.trimmed();
        if (mateFor.isEmpty() || mateFor.size() > 3) return Usage(QStringLiteral("--mate takes one to three labels"));
        continue;
      }
      if (a == QStringLiteral("--count")) {
        bool ok = false;
        const int n = v.toInt(&ok);
        if (!ok || n < 1) return Usage(QStringLiteral("--count takes a whole number from 1 up, not %1").arg(v));
        count = n;
        continue;
      }
      // What gets here is one of the four tolerances; the other options with a value have left by
      // continue.
      bool ok = false;
      const double x = v.toDouble(&ok);
      // The conversion also accepts "inf" and "nan", and a NaN would slip past x < 0, hence the
      // finite check. Zero is allowed.
      if (!ok || !std::isfinite(x) || x < 0)
        return Usage(QStringLiteral("%1 takes a number from 0 up, not %2").arg(a, v));
      // The last branch takes --tol-curve by elimination. A new option added to the list above
      // must be handled before this chain, or its value would land in the curve tolerance.
      if (a == QStringLiteral("--tol-ia")) options.tolIaPercent = x;
      else if (a == QStringLiteral("--tol-gm")) options.tolGmPercent = x;
      else if (a == QStringLiteral("--tol-is")) options.tolIsPercent = x;
      else options.tolCurveVolts = x;
    } else {
      return Usage(a.startsWith(QStringLiteral("--")) ? QStringLiteral("unknown option %1").arg(a)
                                                     : QStringLiteral("match takes no %1").arg(a));
    }
  }
  if (type.isEmpty()) return Usage(QStringLiteral("match needs --type"));
  // From here on the combinations are checked, which has to wait for the whole list because
  // options may come in any order.
  const bool mates = !mateFor.isEmpty();
  if (mates && (arrangements || labelGroups)) return Usage(QStringLiteral("--mate takes neither --pairs, --quads nor --label-groups"));
  if (mates && !report.isEmpty()) return Usage(QStringLiteral("--report belongs to --pairs and --quads"));
  if (!mates && arrangements != 1) return Usage(QStringLiteral("match needs one of --pairs and --quads"));
  if (count && !mates) return Usage(QStringLiteral("--count belongs to --mate"));
  if (reserve && !labelGroups) return Usage(QStringLiteral("--reserve needs --label-groups"));

  std::vector<match::Tube> lot;
  QString recipeUsed;
  // Without a library there is nothing to match; asking makes none, unless groups are to be
  // written. The starter set still tells a known type from an unknown one.
  if (!labelGroups && !LibraryThere()) {
    // Matches aliases as well as names. A known type goes on with an empty lot and a null lib, so
    // later uses of lib must allow for that.
    bool known = false;
    for (const library::TubeType &t : library::StarterTypes()) known = known || t.answersTo(type);
    if (!known) {
      Err(QStringLiteral("The library knows no tube type \"%1\"").arg(type));
      return kRefused;
    }
  }
  std::unique_ptr<library::Library> lib;
  if (labelGroups || LibraryThere()) {
    QString error;
    // Opened for writing only when group names are to be stored. The third argument is left at its
    // default, so a library server that does not answer is an error here.
    lib = OpenLocated(labelGroups, &error);
    if (!lib) {
      Err(error);
      return kFileFault;
    }
    // The fourth argument says whether a region was given, since such a comparison rests on kept
    // anode families. A type or recipe that yields no lot ends as refused, not as a file fault.
    const auto got = library::MatchLot(*lib, type, &error, options.region.has_value(), recipe, &recipeUsed);
    if (!got) {
      Err(error);
      return kRefused;
    }
    // Checked even though a lot came back, so that tubes are not matched after the library has
    // reported an error.
    if (!lib->lastError().isEmpty()) {
      Err(lib->lastError());
      return kFileFault;
    }
    lot = *got;
  }

  if (!recipe.isEmpty()) {
    // The recipe is checked with or without a library. Its type is compared with the type's own
    // name, because the user may have typed an alias.
    const auto r = library::FindRecipe(lib.get(), recipe);
    const auto t = lib ? lib->findType(type) : library::StarterType(type);
    if (!r || (t && r->type != t->name)) {
      // The first message reads t without a test: with r set, this branch is reached only when t
      // is set too.
      Err(r ? QStringLiteral("The recipe \"%1\" is for the %2, not the %3").arg(r->name, r->type, t->name)
            : QStringLiteral("The library holds no recipe \"%1\"").arg(recipe));
      return kRefused;
    }
  }

  // Shared by mates and groups. It reads *options.region, so it may be called only when a region
  // was given.
  auto outside = [&] {
    Err(QStringLiteral("The region (%1) lies outside every kept anode family of the type's tubes").arg(RegionText(*options.region)));
    return kRefused;
  };
  if (mates) {
    // Takes the whole lot, including the tubes named in --mate, which are looked up there by
    // label.
    const match::MateResult m = match::FindMates(lot, mateFor, options, count.value_or(5));
    if (!m.error.isEmpty()) {
      Err(m.error);
      return kRefused;
    }
    if (m.regionOutside) return outside();
    if (json) {
      Out(QString::fromUtf8(QJsonDocument(match::MatesJson(m, lot)).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
      return kDone;
    }
    Out(QStringLiteral("Mates for %1%2:\n").arg(mateFor.join(QStringLiteral(", ")),
                                                 options.region ? QStringLiteral(" over ") + RegionText(*options.region) : QString()));
    for (const match::Mate &x : m.mates)
      Out(QStringLiteral("  %1  mismatch %2  %3\n").arg(lot[size_t(x.tube)].label, Percent(x.mismatch), Figures(lot[size_t(x.tube)])));
    if (m.mates.empty()) Out(QStringLiteral("No tube in stock matches.\n"));
    for (const match::Excluded &e : m.excluded) Out(QStringLiteral("Left out: %1, %2\n").arg(e.label, match::ReasonText(e.reason)));
    return kDone;
  }

  const match::Result r = match::Match(lot, options);
  // Comes before labels and report, so a region outside every family leaves both unwritten.
  if (options.region && r.regionOutside) return outside();
  if (labelGroups) {
    QString error;
    // lib is set here, because labelGroups forces the opening above. Names are stored before the
    // report is made, so they remain in the library if the report then fails.
    if (!library::LabelGroups(*lib, type, r, &error, reserve)) {
      Err(error);
      return kFileFault;
    }
  }
  if (!report.isEmpty()) {
    // The type's own name on the sheet, not the alias it was asked by.
    const auto t = lib ? lib->findType(type) : library::StarterType(type);
    QString error;
    // Written before the JSON branch, so --report works with --json too.
    if (!library::WriteLotReport(report, {t ? t->name : type, recipeUsed, options, r, lot, QDateTime::currentDateTimeUtc()}, &error)) {
      Err(error);
      return kFileFault;
    }
  }
  if (json) {
    Out(QString::fromUtf8(QJsonDocument(match::ToJson(r, &lot)).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
    return kDone;
  }
  auto tubeOf = [&](int index) -> const match::Tube & { return lot[size_t(index)]; };
  // Excluded tubes are part of the lot: 12 tubes with 3 excluded leaves 9 compared. The
  // subtraction is unsigned, so it relies on no tube being excluded twice.
  const size_t compared = lot.size() - r.excluded.size();
  if (compared > 0 && options.region) {
    Out(QStringLiteral("Compared over %1: %2 tubes\n").arg(RegionText(*options.region)).arg(compared));
  } else if (compared > 0) {
    // The shared test conditions are shown only when some tube was compared, and Vs only when it
    // is not zero.
    QString at = QStringLiteral("Compared at Va %1 V").arg(r.conditions.va);
    if (r.conditions.vs != 0) at += QStringLiteral(", Vs %1 V").arg(r.conditions.vs);
    at += QStringLiteral(", Vg %1 V").arg(r.conditions.vg);
    if (!recipeUsed.isEmpty()) at += QStringLiteral(", recipe %1").arg(recipeUsed);
    Out(at + QStringLiteral(": %1 tubes\n").arg(compared));
  }
  for (const match::Group &g : r.groups) {
    Out(QStringLiteral("%1  spread %2\n").arg(g.name, Percent(g.spread)));
    for (int t : g.tubes) Out(QStringLiteral("  %1  %2\n").arg(tubeOf(t).label, Figures(tubeOf(t))));
  }
  if (r.groups.empty()) Out(QStringLiteral("No %1 match.\n").arg(options.arrangement == match::Arrangement::Pairs ? QStringLiteral("pairs") : QStringLiteral("quads")));
  // Left over and left out are separate lists: the first carries labels alone, the second a reason
  // for each tube.
  if (!r.left.isEmpty()) Out(QStringLiteral("Left over: %1\n").arg(r.left.join(QStringLiteral(", "))));
  for (const match::Excluded &e : r.excluded) Out(QStringLiteral("Left out: %1, %2\n").arg(e.label, match::ReasonText(e.reason)));
  // An unproven grouping is still a success with the same exit status; the note gives the bounds,
  // for example a gapSpread of 0.02 as 2.00%.
  if (!r.optimal)
    Out(QStringLiteral("The best grouping found in the time allowed; not proven the best there is "
                       "(at most %1 more quads, or a sum of spreads at most %2 smaller).\n")
            .arg(r.gapGroups)
            .arg(Percent(r.gapSpread)));
  return kDone;
}

} // namespace cli
