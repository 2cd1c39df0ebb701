// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// velmor-cli's side of the tube library: the `library` command (list, export, report) and the
// options by which `quick` and `trace` keep what they measure.
#include "library/Library.h"
#include "library/Recipe.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class Session;

namespace cli {

// The global --library and --bench (and VELMOR_LIBRARY): set once, before any command runs.
// File locations are taken relative to `cwd`, the folder velmor-cli was started in.
void SetLibraryChoice(const QString &location, const QString &bench, const QString &cwd);
// The library this run uses: --library, else VELMOR_LIBRARY, else the working folder's file.
QString LibraryLocation();
// Whether there is a library to read (a server always is).
bool LibraryThere();
// Opens it with the bench set; null and *error when it cannot be used. A server that does not
// answer is an error unless `mayBeAway` (a keep, which then goes to the spool).
std::unique_ptr<library::Library> OpenLocated(bool write, QString *error, bool mayBeAway = false);

// --type, --label, --notes, --keep and --reference of quick and trace.
struct KeepRequest {
  QString type, label, notes;
  bool keep = false, reference = false;
  // Filled by Prepare: the library (held open from before the heater comes on) and the type.
  std::unique_ptr<library::Library> lib;
  std::optional<library::TubeType> tubeType;
  library::Thresholds thresholds;
  // --recipe of quick: its name, and the recipe found by ResolveRecipe.
  QString recipeName;
  std::optional<library::Recipe> recipe;
};

// --recipe: finds the recipe (in the library, or among the starter set's data-sheet recipes
// while there is none) and takes its type; nullopt to go on, else the status (message printed).
std::optional<int> ResolveRecipe(KeepRequest &k);
// Sets the quick test's settings from the recipe (Prepare done); nullopt or the status.
std::optional<int> ApplyRecipe(KeepRequest &k, Session &s);

// The options' usage: nullopt when sound, else the usage status (the message printed).
std::optional<int> CheckKeepOptions(const KeepRequest &k, bool referenceAllowed);
// Checks the options and opens the library (for writing when keeping) before anything is
// measured. nullopt to go on; otherwise the exit status (the message printed).
std::optional<int> Prepare(KeepRequest &k, bool referenceAllowed);
// --reference: the quick-test settings at the type's data-sheet point; nullopt or the status.
std::optional<int> ApplyReference(KeepRequest &k, Session &s);

// The quick test just measured, judged against the type when one was named; its
// percentages, verdict and balance go into the JSON object of the figures.
library::QuickResult JudgeQuick(const KeepRequest &k, const Session &s, int kind, QJsonObject &o,
                                const quicktest::ModeRun *run = nullptr);
// Keeps the quick test or the family under `label`; the exit status.
int KeepQuick(KeepRequest &k, const Session &s, const library::QuickResult &q, const QString &label);
int KeepFamily(KeepRequest &k, const Session &s);
// The labels kept so far by this run, in order.
QStringList KeptSoFar();

// velmor-cli library list|export|report ...
int LibraryCommand(const QStringList &args, const QString &cwd, bool json);

extern const char *const kLibraryHelp;

} // namespace cli
