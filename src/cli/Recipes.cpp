// SPDX-License-Identifier: GPL-3.0-or-later
// velmor-cli library recipes (list, add, remove) and library history.
#include "cli/Recipes.h"

#include "base/TextFigures.h"
#include "cli/Library.h"
#include "cli/Terminal.h"
#include "library/History.h"
#include "library/Recipe.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace cli {

namespace {

void Err(const QString &text) { PrintErr(text + QLatin1Char('\n')); }
void Out(const QString &text) { PrintOut(text); }
int Usage(const QString &why) { return PrintUsage(why, QStringLiteral("library")); }
QString JsonLine(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'); }

// The options after the command: values of `valued`, and the words that are no option.
struct Parsed {
  QHash<QString, QString> values;
  QStringList positional;
  QString error;
};
Parsed Parse(const QStringList &args, const QStringList &valued) {
  Parsed p;
  for (int i = 0; i < args.size(); ++i) {
    const QString &a = args[i];
    if (valued.contains(a)) {
      if (i + 1 >= args.size()) return p.error = QStringLiteral("%1 needs a value").arg(a), p;
      if (p.values.contains(a)) return p.error = QStringLiteral("%1 is given twice").arg(a), p;
      p.values.insert(a, args[++i]);
    } else if (a.startsWith(QStringLiteral("--")) && a.size() > 2) {
      return p.error = QStringLiteral("unknown option %1").arg(a), p;
    } else {
      p.positional << a;
    }
  }
  return p;
}

// Opens the library when there is one; without one, nothing (looking makes none).
bool OpenIfThere(std::unique_ptr<library::Library> &lib, bool write, int *status) {
  if (!write && !LibraryThere()) return true;
  QString error;
  lib = OpenLocated(write, &error);
  if (!lib) {
    Err(error);
    *status = kFileFault;
    return false;
  }
  return true;
}

QJsonObject RecipeJson(const library::Recipe &r) {
  return {{QStringLiteral("name"), r.name},
          {QStringLiteral("type"), r.type},
          {QStringLiteral("kind"), r.kind == 2 ? QStringLiteral("pentode") : QStringLiteral("triode")},
          {QStringLiteral("mode"), library::RecipeModeName(r.mode)},
          {QStringLiteral("va"), r.va},
          {QStringLiteral("vs"), r.vs},
          {QStringLiteral("vg"), r.vg},
          {QStringLiteral("ia_ma"), r.iaMa},
          {QStringLiteral("va_pct"), r.vaPct},
          {QStringLiteral("vs_pct"), r.vsPct},
          {QStringLiteral("vg_pct"), r.vgPct},
          {QStringLiteral("heater_pct"), r.heaterPct},
          {QStringLiteral("data_sheet"), r.dataSheet()}};
}

int AddRecipeCommand(const QStringList &args) {
  const QStringList figures = {QStringLiteral("--va"), QStringLiteral("--vs"), QStringLiteral("--vg"), QStringLiteral("--ia"),
                               QStringLiteral("--va-pct"), QStringLiteral("--vs-pct"), QStringLiteral("--vg-pct"),
                               QStringLiteral("--heater-pct")};
  const Parsed p = Parse(args, figures + QStringList{QStringLiteral("--type"), QStringLiteral("--mode")});
  if (!p.error.isEmpty()) return Usage(p.error);
  if (p.positional.size() != 1 || !p.values.contains(QStringLiteral("--type")) || !p.values.contains(QStringLiteral("--va")))
    return Usage(QStringLiteral("library recipes add takes NAME --type T --va V [--vs V] [--vg V] [--ia MA] [--mode fixed-grid|at-current] ..."));
  QHash<QString, double> v;
  for (const QString &f : figures) {
    if (!p.values.contains(f)) continue;
    bool ok = false;
    const double x = p.values[f].toDouble(&ok);
    if (!ok || !std::isfinite(x)) return Usage(QStringLiteral("%1 takes a number, not %2").arg(f, p.values[f]));
    v.insert(f, x);
  }
  library::Recipe r;
  r.name = p.positional[0];
  r.type = p.values[QStringLiteral("--type")];
  const QString modeText = p.values.value(QStringLiteral("--mode"), QStringLiteral("fixed-grid"));
  const auto mode = library::RecipeModeFromName(modeText);
  if (!mode) return Usage(QStringLiteral("--mode is fixed-grid or at-current, not %1").arg(modeText));
  r.mode = *mode;
  if (r.mode == library::RecipeMode::FixedGrid && !v.contains(QStringLiteral("--vg")))
    return Usage(QStringLiteral("a recipe at a fixed grid needs --vg"));
  if (r.mode == library::RecipeMode::AtCurrent && !v.contains(QStringLiteral("--ia")))
    return Usage(QStringLiteral("a recipe at a set current needs --ia"));

  int status = kDone;
  std::unique_ptr<library::Library> lib;
  if (!OpenIfThere(lib, true, &status)) return status;
  const auto type = lib->findType(r.type);
  if (!type) {
    Err(QStringLiteral("The library knows no tube type \"%1\"").arg(r.type));
    return kRefused;
  }
  // What is not given is the data sheet's.
  const library::Recipe sheet = library::DataSheetRecipe(*type);
  r.kind = sheet.kind;
  r.va = v.value(QStringLiteral("--va"));
  r.vs = v.value(QStringLiteral("--vs"), type->kind == library::TypeKind::Pentode ? sheet.vs : r.va);
  r.vg = v.value(QStringLiteral("--vg"), sheet.vg);
  r.iaMa = v.value(QStringLiteral("--ia"), sheet.iaMa);
  r.vaPct = v.value(QStringLiteral("--va-pct"), sheet.vaPct);
  r.vsPct = v.value(QStringLiteral("--vs-pct"), sheet.vsPct);
  r.vgPct = v.value(QStringLiteral("--vg-pct"), sheet.vgPct);
  r.heaterPct = v.value(QStringLiteral("--heater-pct"), library::kDefaultLifeHeaterPct);
  QString error;
  if (!library::AddRecipe(*lib, r, &error)) {
    Err(error);
    return error.startsWith(QStringLiteral("The library \"")) ? kFileFault : kRefused;
  }
  return kDone;
}

} // namespace

int RecipesCommand(const QStringList &args, bool json) {
  if (!args.isEmpty() && args[0] == QStringLiteral("add")) return AddRecipeCommand(args.mid(1));
  if (!args.isEmpty() && args[0] == QStringLiteral("remove")) {
    if (args.size() != 2 || args[1].startsWith(QStringLiteral("--"))) return Usage(QStringLiteral("library recipes remove takes NAME"));
    if (!LibraryThere()) {
      Err(QStringLiteral("The library holds no recipe \"%1\"").arg(args[1]));
      return kRefused;
    }
    int status = kDone;
    std::unique_ptr<library::Library> lib;
    if (!OpenIfThere(lib, true, &status)) return status;
    QString error;
    if (!library::DeleteRecipe(*lib, args[1], &error)) {
      Err(error);
      return error.startsWith(QStringLiteral("The library \"")) ? kFileFault : kRefused;
    }
    return kDone;
  }
  const Parsed p = Parse(args, {QStringLiteral("--type")});
  if (!p.error.isEmpty()) return Usage(p.error);
  if (!p.positional.isEmpty()) return Usage(QStringLiteral("library recipes takes [--type T], add or remove"));
  int status = kDone;
  std::unique_ptr<library::Library> lib;
  if (!OpenIfThere(lib, false, &status)) return status;
  const QString type = p.values.value(QStringLiteral("--type"));
  if (!type.isEmpty()) {
    bool known = false;
    for (const library::TubeType &t : lib ? lib->types() : library::StarterTypes()) known = known || t.answersTo(type);
    if (!known) {
      Err(QStringLiteral("The library knows no tube type \"%1\"").arg(type));
      return kRefused;
    }
  }
  const auto recipes = library::Recipes(lib.get(), type);
  if (json) {
    QJsonArray a;
    for (const auto &r : recipes) a.append(RecipeJson(r));
    Out(JsonLine(QJsonObject{{QStringLiteral("recipes"), a}}));
    return kDone;
  }
  for (const auto &r : recipes)
    Out(QStringLiteral("%1\t%2\t%3\t%4\tlife test heater %5 %\n")
            .arg(r.name, r.type, r.kind == 2 ? QStringLiteral("pentode") : QStringLiteral("triode"), library::RecipeConditions(r))
            .arg(r.heaterPct));
  return kDone;
}

int HistoryCommand(const QStringList &args, bool json) {
  const Parsed p = Parse(args, {QStringLiteral("--recipe")});
  if (!p.error.isEmpty()) return Usage(p.error);
  if (p.positional.size() != 1) return Usage(QStringLiteral("library history takes LABEL [--recipe R]"));
  const QString label = p.positional[0];
  auto noTube = [&] {
    Err(QStringLiteral("The library holds no tube \"%1\"").arg(label));
    return kRefused;
  };
  if (!LibraryThere()) return noTube();
  int status = kDone;
  std::unique_ptr<library::Library> lib;
  if (!OpenIfThere(lib, false, &status)) return status;
  const auto tube = lib->tube(label);
  if (!tube) return lib->lastError().isEmpty() ? noTube() : (Err(lib->lastError()), kFileFault);
  const auto type = lib->findType(tube->type);
  if (!type) return noTube();
  const auto tests = lib->tests(label);
  if (!lib->lastError().isEmpty()) {
    Err(lib->lastError());
    return kFileFault;
  }
  QString recipe = p.values.value(QStringLiteral("--recipe"));
  if (recipe.isEmpty()) {
    recipe = library::LatestRecipe(tests, *type);
    if (recipe.isEmpty()) {
      Err(QStringLiteral("The tube \"%1\" has no quick test kept under a recipe").arg(label));
      return kRefused;
    }
  } else if (const auto r = library::FindRecipe(lib.get(), recipe)) {
    recipe = r->name; // as the library spells it
  }
  const library::TubeHistory h = library::HistoryOf(label, tests, *type, recipe, library::WornThreshold(*lib));
  if (h.tests.empty() && !library::RecipesTested(tests, *type).contains(recipe)) {
    Err(QStringLiteral("The tube \"%1\" has no quick test of the recipe \"%2\"").arg(label, recipe));
    return kRefused;
  }
  if (json) {
    Out(JsonLine(library::HistoryJson(h)));
    return kDone;
  }
  auto pct = [](const std::optional<double> &v) { return v ? base::OneDecimal(*v) + QStringLiteral(" %") : QStringLiteral("-"); };
  auto fig = [](const std::optional<double> &v) { return v ? base::Significant(*v, 4) : QStringLiteral("N.A."); };
  Out(QStringLiteral("%1, recipe %2\n").arg(label, recipe));
  for (const auto &e : h.tests)
    Out(QStringLiteral("%1  Ia %2 mA (%3)  gm %4 mA/V (%5)\n")
            .arg(e.at.toUTC().toString(Qt::ISODate), fig(e.iaMa), pct(e.iaPctOfFirst), fig(e.gm), pct(e.gmPctOfFirst)));
  auto change = [](const std::optional<double> &v) {
    return v ? (*v >= 0 ? QStringLiteral("+") : QString()) + base::OneDecimal(*v) + QStringLiteral(" %") : QStringLiteral("-");
  };
  if (h.tests.size() >= 2)
    Out(QStringLiteral("since the first test: Ia %1, gm %2\n").arg(change(h.iaChangePct), change(h.gmChangePct)));
  Out(h.worn ? QStringLiteral("worn\n") : QStringLiteral("not worn\n"));
  return kDone;
}

} // namespace cli
