// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "library/TubeType.h"

#include <QStringList>
#include <optional>
#include <vector>

namespace library {

// A type from the first 17 cells of its row (name, aliases, kind, the ratings, the reference
// point, the source), as the starter set's file and the library window's table hold them;
// *bad gets the index of each cell that should hold a number and does not. nullopt for a
// kind that is not triode, double triode or pentode.
std::optional<TubeType> TypeOfCells(const QStringList &cells, std::vector<int> *bad);

} // namespace library
