// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading back a measurement matrix file ("Save Data", matrix form).
#include "measure/MeasMatrix.h"

#include <QString>
#include <optional>

namespace files {

// The points of a measurement matrix file: point, curve, Ia, Is, Vg, Va, Vs, Vf per line, in
// the current block (the stored and fit blocks empty). Nothing, and the reason in `why`,
// for a file that cannot be read or is not such a file.
std::optional<MeasMatrix> ReadMatrixFile(const QString &file, QString *why);

} // namespace files
