// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Library.h"

#include "base/TextFigures.h"
#include "cli/Recipes.h"
#include "cli/Terminal.h"
#include "files/TextFile.h"
#include "library/Copy.h"
#include "library/Labels.h"
#include "library/Report.h"
#include "library/SessionRecords.h"
#include "library/Spool.h"
#include "session/Session.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>

namespace cli {

const char *const kLibraryHelp =
    "Usage: velmor-cli [OPTIONS] library list [--type T]\n"
    "       velmor-cli [OPTIONS] library export --csv F [--type T]\n"
    "       velmor-cli [OPTIONS] library report LABEL --pdf F\n"
    "       velmor-cli [OPTIONS] library labels (LABEL.. | --group NAME..) --pdf F [--layout a4-24|roll-62]\n"
    "       velmor-cli [OPTIONS] library stock LABEL in|reserved|sold\n"
    "       velmor-cli [OPTIONS] library types\n"
    "       velmor-cli [OPTIONS] library recipes [--type T]\n"
    "       velmor-cli [OPTIONS] library recipes add NAME --type T --va V [--vs V] [--vg V] [--ia MA]\n"
    "                          [--mode fixed-grid|at-current] [--va-pct P] [--vs-pct P] [--vg-pct P]\n"
    "                          [--heater-pct P]\n"
    "       velmor-cli [OPTIONS] library recipes remove NAME\n"
    "       velmor-cli [OPTIONS] library history LABEL [--recipe R]\n"
    "       velmor-cli [OPTIONS] library sync\n"
    "       velmor-cli [OPTIONS] library copy --from LOCATION --to LOCATION\n"
    "The tube library (velmor-library.sqlite in the working folder, or where --library or\n"
    "VELMOR_LIBRARY puts it: a file, or postgresql://user@host:port/dbname for a shop's server):\n"
    "every tube kept with 'quick ... --keep' or 'trace ... --keep'.\n"
    "  list     the tubes, each with its type, tests and latest quick test (--json: every figure)\n"
    "  export   the list as CSV, one row per kept test with its figures and conditions\n"
    "  report   a one-page PDF of the tube: its latest quick test and family\n"
    "  labels   a PDF of box labels for the tubes named, or for every tube of the groups named\n"
    "           (--group, with --type T only the type's): label, type, group, the latest quick\n"
    "           test's Ia and gm (Is for pentodes), its conditions and date; --layout a4-24 (the\n"
    "           default) fills A4 sheets of 3 x 8 labels of 70 x 37 mm, roll-62 prints one label\n"
    "           a page for 62 mm label printers\n"
    "  stock    whether the tube is in stock, reserved or sold: only tubes in stock are matched\n"
    "  types    the names of the tube types, one a line (the starter set while nothing is kept)\n"
    "  recipes  the test recipes: each type's data-sheet recipe (\"EL34 data sheet\") and those added;\n"
    "           add takes what is not given from the type's data sheet (steps 10 %, life test\n"
    "           heater 90 % of the type's); quick --recipe NAME runs one and keeps the test under it\n"
    "  history  the tube's quick tests of one recipe (default: that of its latest test), oldest\n"
    "           first, Ia and gm of the first section in % of the first test; \"worn\" when gm has\n"
    "           fallen by more than the threshold (default 20 %). --json: {\"label\", \"recipe\",\n"
    "           \"tests\": [{\"time\", \"ia_ma\", \"gm_ma_per_v\", \"ia_pct_of_first\",\n"
    "           \"gm_pct_of_first\"}], \"worn\"}\n"
    "  sync     sends the tests this bench kept while the server did not answer (exit 1 while it\n"
    "           still does not); --json: {\"sent\", \"left\"}\n"
    "  copy     copies types, recipes, tubes, tests, families and models from one library into\n"
    "           another; a second copy adds nothing, and a label the target holds as another\n"
    "           type is reported and left out\n"
    "  --type T only tubes of this type (a name or an alias)\n";

namespace {
QString g_location, g_bench, g_startDir;
} // namespace

void SetLibraryChoice(const QString &location, const QString &bench, const QString &cwd) {
  g_location = location;
  g_bench = bench;
  g_startDir = cwd;
}

QString LibraryLocation() {
  QString chosen = g_location.isEmpty() ? qEnvironmentVariable("VELMOR_LIBRARY") : g_location;
  if (chosen.isEmpty()) return QDir::current().filePath(library::kLibraryFileName);
  QString error;
  const auto where = library::ParseLocation(chosen, g_startDir.isEmpty() ? QDir::currentPath() : g_startDir, &error);
  // A URI that cannot be read goes on as given: opening it tells the user why.
  return where && !where->server() ? where->file : chosen;
}

bool LibraryThere() { return library::LibraryExists(LibraryLocation()); }

std::unique_ptr<library::Library> OpenLocated(bool write, QString *error, bool mayBeAway) {
  auto lib = library::Library::Open(LibraryLocation(), error, write);
  if (!lib) return lib;
  if (lib->away() && !mayBeAway) {
    if (error) *error = lib->usageFailure(QStringLiteral("the server does not answer"));
    return nullptr;
  }
  if (!g_bench.isEmpty()) lib->setBench(g_bench);
  return lib;
}

namespace {

void Err(const QString &text) { PrintErr(text + QLatin1Char('\n')); }
void Out(const QString &text) { PrintOut(text); }
int Usage(const QString &why, const char *command = "library") {
  return PrintUsage(why, QString::fromLatin1(command));
}

QJsonValue J(const std::optional<double> &v) { return v ? QJsonValue(*v) : QJsonValue(); }

QJsonObject SectionJson(const library::QuickSection &s) {
  QJsonObject o{{QStringLiteral("ia_ma"), s.iaMa},       {QStringLiteral("gm_ma_per_v"), J(s.gm)},
                {QStringLiteral("ra_ohm"), J(s.raOhm)},   {QStringLiteral("mu"), J(s.mu)},
                {QStringLiteral("ia_pct"), J(s.iaPct)},   {QStringLiteral("gm_pct"), J(s.gmPct)}};
  if (s.isMa) o[QStringLiteral("is_ma")] = *s.isMa;
  return o;
}

QJsonValue VerdictJson(const library::QuickResult &q) {
  return q.verdict ? QJsonValue(library::VerdictName(*q.verdict)) : QJsonValue();
}

QJsonObject LastJson(const library::QuickResult &q, const QString &bench) {
  QJsonArray sections;
  for (const auto &s : q.sections) sections.append(SectionJson(s));
  return {{QStringLiteral("kind"), QStringLiteral("quick")},
          {QStringLiteral("va"), q.va},
          {QStringLiteral("vs"), J(q.vs)},
          {QStringLiteral("vg"), q.vg},
          {QStringLiteral("sections"), sections},
          {QStringLiteral("verdict"), VerdictJson(q)},
          {QStringLiteral("balance"), J(q.balance)},
          {QStringLiteral("unbalanced"), q.unbalanced},
          {QStringLiteral("bench"), bench.isEmpty() ? QJsonValue() : QJsonValue(bench)}};
}

std::unique_ptr<library::Library> OpenLibrary(bool write, int *status, bool mayBeAway = false) {
  QString error;
  auto lib = OpenLocated(write, &error, mayBeAway);
  if (!lib) {
    Err(error);
    *status = kFileFault;
  }
  return lib;
}

QStringList g_kept;

QString Pct(const std::optional<double> &v) { return v ? base::OneDecimal(*v) + QLatin1Char('%') : QStringLiteral("-"); }

// library labels: the tubes named (or every tube of the groups named) as a PDF of labels.
int Labels(const QStringList &names, bool groups, const QString &type, const QString &pdf, const QString &layoutName,
           const QString &csv, const QString &file) {
  const char *usage = "library labels takes LABEL.. or --group NAME.., and --pdf F [--layout a4-24|roll-62] [--type T]";
  if (names.isEmpty() || pdf.isEmpty() || !csv.isEmpty() || (!type.isEmpty() && !groups)) return Usage(QString::fromLatin1(usage));
  const auto layout = library::LabelLayoutFromName(layoutName.isEmpty() ? QStringLiteral("a4-24") : layoutName);
  if (!layout) return Usage(QStringLiteral("--layout takes a4-24 or roll-62, not %1").arg(layoutName));
  if (!LibraryThere()) {
    Err(groups ? QStringLiteral("The library holds no tube of group \"%1\"").arg(names[0])
               : QStringLiteral("The library holds no tube \"%1\"").arg(names[0]));
    return kRefused;
  }
  int status = kDone;
  auto lib = OpenLibrary(false, &status);
  if (!lib) return status;
  if (!type.isEmpty() && !lib->findType(type)) {
    Err(QStringLiteral("The library knows no tube type \"%1\"").arg(type));
    return kRefused;
  }
  std::vector<library::TubeSummary> tubes;
  if (groups) {
    // Group by group in the order given, each group's tubes by label.
    const std::vector<library::TubeSummary> all = lib->list(type);
    for (const QString &g : names) {
      const size_t before = tubes.size();
      for (const library::TubeSummary &t : all)
        if (t.group.compare(g.trimmed(), Qt::CaseInsensitive) == 0) tubes.push_back(t);
      if (tubes.size() == before) {
        Err(QStringLiteral("The library holds no tube of group \"%1\"").arg(g));
        return kRefused;
      }
    }
  } else {
    for (const QString &label : names) {
      const auto t = lib->tube(label);
      if (!t) {
        Err(QStringLiteral("The library holds no tube \"%1\"").arg(label));
        return kRefused;
      }
      tubes.push_back(*t);
    }
  }
  if (!lib->lastError().isEmpty()) {
    Err(lib->lastError());
    return kFileFault;
  }
  std::vector<library::LabelFields> fields;
  for (const library::TubeTests &t : library::WithTests(*lib, tubes)) fields.push_back(library::FieldsOf(t));
  QString e;
  if (!library::WriteLabels(file, fields, *layout, &e)) {
    Err(e);
    return kFileFault;
  }
  return kDone;
}

// library sync: this bench's spool to its server.
int SyncCommand(const QStringList &args, bool json) {
  if (!args.isEmpty()) return Usage(QStringLiteral("library sync takes nothing more"));
  const QString location = LibraryLocation();
  QString error;
  const auto where = library::ParseLocation(location, QDir::currentPath(), &error);
  if (!where) {
    Err(error);
    return kFileFault;
  }
  if (!where->server()) return Usage(QStringLiteral("library sync sends to a library on a server; this one is a file"));
  auto lib = library::Library::Open(location, &error, true);
  if (!lib) {
    Err(error);
    return kFileFault;
  }
  library::SyncResult r;
  if (!lib->away()) r = library::SendSpool(*lib);
  r.sent += lib->spoolSentOnOpen();
  const int left = library::SpoolCount(lib->path());
  r.left = std::max(left, 0);
  if (json)
    Out(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("sent"), r.sent}, {QStringLiteral("left"), r.left}})
                              .toJson(QJsonDocument::Compact)) +
        QLatin1Char('\n'));
  else
    Out(QStringLiteral("%1 sent to %2, %3 left\n").arg(base::CountText(r.sent, QStringLiteral("test")), lib->path()).arg(r.left));
  // Exit 1 while anything waits: a script runs sync again until it is 0.
  if (lib->away()) {
    Err(lib->usageFailure(QStringLiteral("the server does not answer")));
    return kFault;
  }
  if (!r.error.isEmpty()) Err(r.error);
  return r.left > 0 || left < 0 ? kFault : kDone;
}

// library copy --from A --to B.
int CopyCommand(const QStringList &args, const QString &cwd, bool json) {
  QString from, to;
  for (int i = 0; i < args.size(); ++i) {
    QString *slot = args[i] == QStringLiteral("--from") ? &from : args[i] == QStringLiteral("--to") ? &to : nullptr;
    if (!slot || i + 1 >= args.size() || !slot->isEmpty()) return Usage(QStringLiteral("library copy takes --from LOCATION --to LOCATION"));
    *slot = args[++i];
  }
  if (from.isEmpty() || to.isEmpty()) return Usage(QStringLiteral("library copy takes --from LOCATION --to LOCATION"));
  QString error;
  auto resolve = [&](const QString &l) {
    const auto w = library::ParseLocation(l, cwd, &error);
    return w && !w->server() ? w->file : l;
  };
  from = resolve(from);
  to = resolve(to);
  if (!library::LibraryExists(from)) {
    Err(QStringLiteral("There is no library at \"%1\"").arg(QDir::toNativeSeparators(from)));
    return kFileFault;
  }
  auto source = library::Library::Open(from, &error, false);
  auto target = source ? library::Library::Open(to, &error, true) : nullptr;
  if (target && target->away()) error = target->usageFailure(QStringLiteral("the server does not answer")), target.reset();
  if (!source || !target) {
    Err(error);
    return kFileFault;
  }
  if (source->path() == target->path()) return Usage(QStringLiteral("library copy needs two different libraries"));
  library::CopyResult r;
  const bool ok = library::CopyLibrary(*source, *target, &r, &error);
  for (const QString &s : r.skipped) Err(s);
  if (json) {
    Out(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("types"), r.types},
                                                    {QStringLiteral("recipes"), r.recipes},
                                                    {QStringLiteral("tubes"), r.tubes},
                                                    {QStringLiteral("tests"), r.tests},
                                                    {QStringLiteral("skipped"), r.skipped.size()}})
                              .toJson(QJsonDocument::Compact)) +
        QLatin1Char('\n'));
  } else {
    Out(QStringLiteral("Copied %1, %2, %3 and %4; %5 left out\n")
            .arg(base::CountText(r.types, QStringLiteral("type")), base::CountText(r.recipes, QStringLiteral("recipe")),
                 base::CountText(r.tubes, QStringLiteral("tube")), base::CountText(r.tests, QStringLiteral("test")))
            .arg(r.skipped.size()));
  }
  if (!ok) {
    Err(error);
    return kFileFault;
  }
  return kDone;
}

} // namespace

std::optional<int> CheckKeepOptions(const KeepRequest &k, bool referenceAllowed) {
  if (k.reference && !referenceAllowed) return Usage(QStringLiteral("--reference belongs to quick"), "trace");
  if ((k.keep || k.reference) && k.type.isEmpty()) return Usage(QStringLiteral("%1 needs --type").arg(k.keep ? QStringLiteral("--keep") : QStringLiteral("--reference")), referenceAllowed ? "quick" : "trace");
  if (k.keep && k.label.trimmed().isEmpty()) return Usage(QStringLiteral("--keep needs --label"), referenceAllowed ? "quick" : "trace");
  if (!k.notes.isEmpty() && !k.keep) return Usage(QStringLiteral("--notes needs --keep"), referenceAllowed ? "quick" : "trace");
  return std::nullopt;
}

std::optional<int> Prepare(KeepRequest &k, bool referenceAllowed) {
  if (const auto r = CheckKeepOptions(k, referenceAllowed)) return r;
  if (k.type.isEmpty()) return std::nullopt;
  if (!k.keep && !LibraryThere()) {
    // Judging alone makes no library: the types a new one would start with.
    for (const library::TubeType &t : library::StarterTypes())
      if (t.answersTo(k.type)) k.tubeType = t;
  } else {
    int status = kDone;
    k.lib = OpenLibrary(k.keep, &status, k.keep);
    if (!k.lib) return status;
    k.tubeType = k.lib->findType(k.type);
    k.thresholds = k.lib->thresholds();
  }
  if (!k.tubeType) {
    Err(QStringLiteral("The library knows no tube type \"%1\"").arg(k.type));
    return kRefused;
  }
  return std::nullopt;
}

std::optional<int> ApplyReference(KeepRequest &k, Session &s) {
  if (!k.reference || !k.tubeType) return std::nullopt;
  if (const QString why = library::ApplyReference(s, *k.tubeType); !why.isEmpty()) {
    Err(why);
    return kRefused;
  }
  return std::nullopt;
}

library::QuickResult JudgeQuick(const KeepRequest &k, const Session &s, int kind, QJsonObject &o,
                                const quicktest::ModeRun *run) {
  const library::TubeType *t = k.tubeType ? &*k.tubeType : nullptr;
  library::QuickResult q = library::QuickFromSession(s, kind, t, k.thresholds, run);
  if (!t) return q;
  o[QStringLiteral("type")] = t->name;
  QJsonArray sections = o.value(QStringLiteral("sections")).toArray();
  // A single triode's second section is no tube's: the judged sections stand alone.
  while (sections.size() > static_cast<qsizetype>(q.sections.size())) sections.removeLast();
  for (qsizetype i = 0; i < sections.size(); ++i) {
    QJsonObject sec = sections[i].toObject();
    sec[QStringLiteral("ia_pct")] = J(q.sections[size_t(i)].iaPct);
    sec[QStringLiteral("gm_pct")] = J(q.sections[size_t(i)].gmPct);
    sections[i] = sec;
  }
  o[QStringLiteral("sections")] = sections;
  o[QStringLiteral("verdict")] = VerdictJson(q);
  o[QStringLiteral("balance")] = J(q.balance);
  o[QStringLiteral("unbalanced")] = q.unbalanced;
  return q;
}

std::optional<int> ResolveRecipe(KeepRequest &k) {
  if (k.recipeName.isEmpty()) return std::nullopt;
  if (k.reference) return Usage(QStringLiteral("--recipe and --reference exclude each other"), "quick");
  std::unique_ptr<library::Library> lib;
  if (LibraryThere()) {
    int status = kDone;
    lib = OpenLibrary(false, &status);
    if (!lib) return status;
  }
  k.recipe = library::FindRecipe(lib.get(), k.recipeName);
  if (!k.recipe) {
    Err(QStringLiteral("The library holds no recipe \"%1\"").arg(k.recipeName));
    return kRefused;
  }
  if (!k.type.isEmpty()) {
    const auto t = lib ? lib->findType(k.type) : library::StarterType(k.type);
    if (t && t->name != k.recipe->type) {
      Err(QStringLiteral("The recipe \"%1\" is for the %2, not the %3").arg(k.recipe->name, k.recipe->type, t->name));
      return kRefused;
    }
  }
  k.type = k.recipe->type;
  return std::nullopt;
}

std::optional<int> ApplyRecipe(KeepRequest &k, Session &s) {
  if (!k.recipe || !k.tubeType) return std::nullopt;
  if (const QString why = library::ApplyRecipe(s, *k.recipe, *k.tubeType); !why.isEmpty()) {
    Err(why);
    return kRefused;
  }
  return std::nullopt;
}

int KeepQuick(KeepRequest &k, const Session &s, const library::QuickResult &q, const QString &label) {
  if (!k.keep) return kDone;
  QString error;
  if (!k.lib->keepQuick(label, k.tubeType->name, k.notes, q, library::SetupLinesOf(s),
                        QDateTime::currentDateTimeUtc(), &error, library::RecipeForKeep(q, *k.tubeType, k.recipe))) {
    Err(error);
    return kFileFault;
  }
  if (!k.lib->lastNotice().isEmpty()) Err(k.lib->lastNotice());
  g_kept << label;
  return kDone;
}

QStringList KeptSoFar() { return g_kept; }

int KeepFamily(KeepRequest &k, const Session &s) {
  if (!k.keep) return kDone;
  QString error;
  if (!k.lib->keepFamily(k.label, k.tubeType->name, k.notes, library::FamilyFromSession(s),
                         library::SetupLinesOf(s), QDateTime::currentDateTimeUtc(), &error)) {
    Err(error);
    return kFileFault;
  }
  if (!k.lib->lastNotice().isEmpty()) Err(k.lib->lastNotice());
  g_kept << k.label;
  return kDone;
}

int LibraryCommand(const QStringList &argsIn, const QString &cwd, bool json) {
  QStringList args = argsIn;
  if (args.isEmpty())
    return Usage(QStringLiteral("library needs list, export, report, labels, stock, types, recipes, history, sync or copy"));
  if (args.contains(QStringLiteral("--help"))) return Out(QString::fromLatin1(kLibraryHelp)), kDone;
  const QString what = args.takeFirst();
  if (what == QStringLiteral("recipes")) return RecipesCommand(args, json);
  if (what == QStringLiteral("history")) return HistoryCommand(args, json);
  if (what == QStringLiteral("sync")) return SyncCommand(args, json);
  if (what == QStringLiteral("copy")) return CopyCommand(args, cwd, json);
  QString type, csv, pdf, layout;
  QStringList positional;
  bool groups = false;
  for (int i = 0; i < args.size(); ++i) {
    const QString &a = args[i];
    QString *slot = a == QStringLiteral("--type") ? &type : a == QStringLiteral("--csv") ? &csv : a == QStringLiteral("--pdf") ? &pdf
                    : a == QStringLiteral("--layout") && what == QStringLiteral("labels") ? &layout : nullptr;
    if (a == QStringLiteral("--group") && what == QStringLiteral("labels")) {
      groups = true; // the names given are groups' names, not tubes' labels
    } else if (slot) {
      if (i + 1 >= args.size()) return Usage(QStringLiteral("%1 needs a value").arg(a));
      *slot = args[++i];
    } else if (a.startsWith(QStringLiteral("--")) && a.size() > 2) {
      return Usage(QStringLiteral("unknown option %1").arg(a));
    } else {
      positional << a;
    }
  }
  auto path = [&](const QString &f) { return QDir(cwd).absoluteFilePath(f); };
  int status = kDone;
  if (what == QStringLiteral("list") || what == QStringLiteral("export")) {
    const bool exporting = what == QStringLiteral("export");
    if (!positional.isEmpty() || !pdf.isEmpty() || (!exporting && !csv.isEmpty()))
      return Usage(QStringLiteral("library %1 takes %2").arg(what, exporting ? QStringLiteral("--csv F [--type T]") : QStringLiteral("[--type T]")));
    if (exporting && csv.isEmpty()) return Usage(QStringLiteral("library export needs --csv F"));
    if (!LibraryThere()) {
      // Nothing kept here yet; looking makes no library.
      if (exporting) {
        QString e;
        if (WriteFileBytes(path(csv), library::ExportCsv({}).toUtf8(), &e)) return kDone;
        Err(QStringLiteral("The list could not be saved as \"%1\": %2").arg(QDir::toNativeSeparators(path(csv)), e));
        return kFileFault;
      }
      if (json) Out(QStringLiteral("{\"tubes\":[]}\n"));
      return kDone;
    }
    auto lib = OpenLibrary(false, &status);
    if (!lib) return status;
    if (!type.isEmpty() && !lib->findType(type)) {
      Err(QStringLiteral("The library knows no tube type \"%1\"").arg(type));
      return kRefused;
    }
    const auto tubes = lib->list(type);
    if (!lib->lastError().isEmpty()) {
      Err(lib->lastError());
      return kFileFault;
    }
    if (exporting) {
      QString e;
      if (!WriteFileBytes(path(csv), library::ExportCsv(library::WithTests(*lib, tubes)).toUtf8(), &e)) {
        Err(QStringLiteral("The list could not be saved as \"%1\": %2").arg(QDir::toNativeSeparators(path(csv)), e));
        return kFileFault;
      }
      return kDone;
    }
    if (json) {
      QJsonArray a;
      for (const auto &t : tubes)
        a.append(QJsonObject{{QStringLiteral("label"), t.label},
                             {QStringLiteral("type"), t.type},
                             {QStringLiteral("notes"), t.notes},
                             {QStringLiteral("stock"), match::StockName(t.stock)},
                             {QStringLiteral("group"), t.group.isEmpty() ? QJsonValue() : QJsonValue(t.group)},
                             {QStringLiteral("tests"), t.tests},
                             {QStringLiteral("last"), t.last ? QJsonValue(LastJson(*t.last, t.lastBench)) : QJsonValue()}});
      Out(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("tubes"), a}}).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
      return kDone;
    }
    for (const auto &t : tubes) {
      QString last = QStringLiteral("no quick test");
      if (t.last) {
        QStringList secs;
        for (const auto &s : t.last->sections) secs << QStringLiteral("Ia %1 gm %2").arg(Pct(s.iaPct), Pct(s.gmPct));
        last = QStringLiteral("%1  %2").arg(t.last->verdict ? library::VerdictName(*t.last->verdict) : QStringLiteral("-"), secs.join(QStringLiteral(" | ")));
        if (t.last->balance)
          last += QStringLiteral("  balance %1%%2").arg(base::OneDecimal(*t.last->balance * 100),
                                                       t.last->unbalanced ? QStringLiteral(" unbalanced") : QString());
      }
      Out(QStringLiteral("%1\t%2\t%3\t%4\t%5\n").arg(t.label, t.type, t.group.isEmpty() ? QStringLiteral("-") : t.group, base::CountText(t.tests, QStringLiteral("test")), last));
    }
    return kDone;
  }
  if (what == QStringLiteral("types")) {
    if (!positional.isEmpty() || !type.isEmpty() || !csv.isEmpty() || !pdf.isEmpty())
      return Usage(QStringLiteral("library types takes nothing more"));
    // Looking makes no library: without one, the types a new one would start with.
    std::vector<library::TubeType> types;
    if (LibraryThere()) {
      auto lib = OpenLibrary(false, &status);
      if (!lib) return status;
      types = lib->types();
    } else {
      types = library::StarterTypes();
    }
    if (json) {
      QJsonArray a;
      for (const auto &t : types) a.append(t.name);
      Out(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("types"), a}}).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
    } else {
      for (const auto &t : types) Out(t.name + QLatin1Char('\n'));
    }
    return kDone;
  }
  if (what == QStringLiteral("report")) {
    if (positional.size() != 1 || pdf.isEmpty()) return Usage(QStringLiteral("library report takes LABEL --pdf F"));
    if (!LibraryThere()) {
      Err(QStringLiteral("The library holds no tube \"%1\"").arg(positional[0]));
      return kRefused;
    }
    auto lib = OpenLibrary(false, &status);
    if (!lib) return status;
    QString e;
    const auto in = library::ReportFor(*lib, positional[0], &e);
    if (!in) {
      Err(e);
      return kRefused;
    }
    if (!library::WriteReport(path(pdf), *in, &e)) {
      Err(e);
      return kFileFault;
    }
    return kDone;
  }
  if (what == QStringLiteral("labels")) return Labels(positional, groups, type, pdf, layout, csv, path(pdf));
  if (what == QStringLiteral("stock")) {
    const auto stock = positional.size() == 2 ? match::StockFromName(positional[1]) : std::nullopt;
    if (!stock || !type.isEmpty() || !csv.isEmpty() || !pdf.isEmpty())
      return Usage(QStringLiteral("library stock takes LABEL in|reserved|sold"));
    if (!LibraryThere()) {
      Err(QStringLiteral("The library holds no tube \"%1\"").arg(positional[0]));
      return kRefused;
    }
    auto lib = OpenLibrary(true, &status);
    if (!lib) return status;
    if (!lib->tube(positional[0])) {
      Err(QStringLiteral("The library holds no tube \"%1\"").arg(positional[0]));
      return kRefused;
    }
    QString e;
    if (!lib->setStock(positional[0], *stock, &e)) {
      Err(e);
      return kFileFault;
    }
    return kDone;
  }
  return Usage(QStringLiteral("unknown library command %1").arg(what));
}

} // namespace cli
