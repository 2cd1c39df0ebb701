// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lot a matching works on, taken from the library: every tube of one type with the figures
// of its latest quick test, and the groups a matching found written back to the tubes.
#include "library/Library.h"
#include "match/Match.h"

#include <QString>
#include <optional>
#include <vector>

namespace library {

// Every tube of the type (a name or an alias), by label: its latest quick test's Ia and gm
// per section, the conditions it ran at (anode, screen or second anode, grid), whether its
// sections were unbalanced, and its latest anode family with the set-up it was measured with.
// A tube never quick-tested has nothing to be compared by and is not part of the lot, unless
// `familyOnly` (a match over a region of the families). Each tube carries its stock state,
// whether its latest verdict is "replace", and for a pentode type its screen current.
// None, and *error, for a type the library does not know.
// Only tests of one recipe are compared: `recipe` (a name), or when empty the recipe of most
// of the tubes' latest quick tests (the data-sheet recipe among equals). Each tube brings its
// latest test of that recipe; a tube with none brings its latest, marked as tested at other
// conditions. *recipeUsed: the recipe compared (empty: tests kept under none).
std::optional<std::vector<match::Tube>> MatchLot(const Library &lib, const QString &type, QString *error,
                                                 bool familyOnly = false, const QString &recipe = {},
                                                 QString *recipeUsed = nullptr);

// Writes each group's name to its members' records; the type's other tubes lose any group
// an earlier matching gave them. `reserve`: the grouped tubes are marked reserved too.
bool LabelGroups(Library &lib, const QString &type, const match::Result &result, QString *error, bool reserve = false);

} // namespace library
