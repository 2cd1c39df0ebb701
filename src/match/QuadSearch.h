// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The branch and bound that SolveQuads hands a small part of a lot to when the relaxation
// leaves it unproved.
#include "match/Solve.h"

namespace match {

// The best quads among the tubes of part (indices into c, ascending, one connected part),
// searched until proved or until the deadline; the groups in lot indices.
Grouping SearchQuadPart(const Compatibility &c, std::vector<int> part, std::chrono::steady_clock::time_point deadline);

} // namespace match
