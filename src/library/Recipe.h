// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test recipes: a named quick test of one tube type (which test, fixed grid or at a set anode
// current, the centres and steps, the life test's heater). Every type has its data-sheet
// recipe, made from its reference point and never stored; the recipes a user adds are kept in
// the library. A kept test names its recipe, so that its history and a matching compare only
// tests that were run alike.
#include "library/Library.h"

#include <QString>
#include <optional>
#include <vector>

class Session;

namespace library {

enum class RecipeMode { FixedGrid, AtCurrent };
QString RecipeModeName(RecipeMode m); // "fixed-grid", "at-current"
std::optional<RecipeMode> RecipeModeFromName(const QString &name);

struct Recipe {
  qint64 id = 0; // 0: the type's data-sheet recipe, which is not stored
  QString name;
  QString type; // the type's main name
  int kind = 1; // the quick test: 1 triode (both sections of a double triode), 2 pentode
  RecipeMode mode = RecipeMode::FixedGrid;
  // Centres: anode, screen (a double triode's second anode), grid; at a set current the grid
  // centre is where the search starts.
  double va = 0, vs = 0, vg = 0;
  double vaPct = 10, vsPct = 10, vgPct = 10; // the steps, percent of the centres
  double iaMa = 0;       // the nominal anode current; at a set current, the current sought
  double heaterPct = 90; // the life test's heater voltage, percent of the type's
  bool dataSheet() const { return id == 0; }
  bool operator==(const Recipe &) const = default;
};

inline constexpr double kDefaultLifeHeaterPct = 90;

// "EL34 data sheet": the name of the type's data-sheet recipe.
QString DataSheetRecipeName(const TubeType &t);
// The test at the type's reference point, steps of 10 %.
Recipe DataSheetRecipe(const TubeType &t);
// Why the recipe cannot be kept for the type (a name, a kind the type is not tested with,
// voltages beyond the type's limits, a grid above 0 V, steps outside 0..100 %, no current for
// a test at a set current, a heater outside 50..100 %), or an empty text.
QString RecipeFault(const Recipe &r, const TubeType &t);
// "Va 250 V, Va2 250 V, Vg -2 V, steps 10/10/10 %" or "Va 400 V, Vs 250 V, Ia 60 mA, ...".
QString RecipeConditions(const Recipe &r);

// The test was run as the recipe says: the same test and the same centres (the grid's too,
// unless the recipe finds it from a current).
bool RecipeMatches(const QuickResult &q, const Recipe &r);
// The recipe a kept test belongs to: the one it was kept under; for a test kept before
// recipes existed (or without one chosen), the type's data-sheet recipe when it was run at
// the reference point; otherwise none (an empty text).
QString RecipeOfTest(const TestRecord &t, const TubeType &type);
// The recipe to keep a test under: `chosen` when the test was run as it says, else the
// data-sheet recipe when run at the reference point, else none.
QString RecipeForKeep(const QuickResult &q, const TubeType &t, const std::optional<Recipe> &chosen);

// ---- the library's recipes ----
// The schema step that brings recipes: their table, and the recipe of each kept test.
std::vector<const char *> RecipeSchemaStep();
// The recipes of every type (or of one, by name or alias), each type's data-sheet recipe
// first, then the user's by name. Without a library: the starter set's data-sheet recipes.
std::vector<Recipe> Recipes(const Library *lib, const QString &type = {});
// The recipe with this name (case does not matter).
std::optional<Recipe> FindRecipe(const Library *lib, const QString &name);
// Adds a user's recipe (its id set); false and *error for a fault, an unknown type or a name
// already taken (by a recipe or a data-sheet recipe).
bool AddRecipe(Library &lib, Recipe &r, QString *error);
// Removes a user's recipe; tests kept under it keep its name.
bool DeleteRecipe(Library &lib, const QString &name, QString *error);

// ---- running one ----
// Why the recipe cannot be run by the quick test (a centre or step outside its bounds, a
// current outside 0.01..300 mA, the anode dissipation beyond the type's), or an empty text.
QString RecipeRefusal(const Recipe &r, const TubeType &t);
// Sets the quick-test settings from the recipe: kind, centres, steps, nominal currents.
// Nothing is set when RecipeRefusal has something to say (returned).
QString ApplyRecipe(Session &s, const Recipe &r, const TubeType &t);

} // namespace library
