// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tube types: what a type is called, its heater and limits, the one characteristic point of
// its data sheet that a quick test is judged against, and the published model a stage can be
// designed with before any tube is measured. The starter set ships as a CSV file compiled
// into the program.
#include "model/Koren.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace library {

enum class TypeKind { Triode, DoubleTriode, Pentode };

// "triode", "double triode", "pentode": the names the CSV file and the JSON output use.
QString KindName(TypeKind k);
std::optional<TypeKind> KindFromName(const QString &name);
// The quick test that measures a type: 1 triode (both sections), 2 pentode.
inline int QuickKindOf(TypeKind k) { return k == TypeKind::Pentode ? 2 : 1; }

// One point of the maker's data sheet, per section; volts, mA, mA/V, ohm.
struct ReferencePoint {
  double va = 0;
  std::optional<double> vs; // the screen voltage, pentodes only
  double vg = 0;
  double iaMa = 0;
  std::optional<double> isMa;
  double gm = 0;
  std::optional<double> mu, raOhm;
};

// A published parameter set of the type's equations.
struct StockModel {
  model::Kind kind = model::Kind::Triode;
  model::KorenParams params;
  QString of;     // the tube the set was published for, when not the type itself
  QString source; // where it is published
};

struct TubeType {
  qint64 id = 0; // 0 until kept in a library
  QString name;
  QStringList aliases;
  TypeKind kind = TypeKind::DoubleTriode;
  double heaterV = 0, heaterA = 0;
  double paMaxW = 0, vaMaxV = 0;
  std::optional<double> vsMaxV;
  ReferencePoint ref;
  QString source;
  QString notes;
  std::optional<StockModel> stock; // from the starter set; none for a type a user added
  // The tube the stock model describes: `stock->of`, or the type's own name.
  QString stockTube() const { return stock && !stock->of.isEmpty() ? stock->of : name; }
  // The type answers to this name, its own or an alias (case does not matter).
  bool answersTo(const QString &n) const;
};

// Why the type cannot be kept as it stands (a name, a kind, limits, a grid below 0 V, a
// reference point beyond the anode dissipation or the screen limit, a stock model that does
// not fit the kind), or an empty text.
QString TypeFault(const TubeType &t);

// The types of a CSV text in the starter set's form; lines starting with '#' are comments.
// A line at fault is left out and named in *skipped ("line 12 (EL34): why"); a header that is
// not the set's leaves nothing taken.
std::vector<TubeType> ParseTypesCsv(const QString &text, QStringList *skipped);
// The starter set compiled into the program; a line left out is also told on standard error.
std::vector<TubeType> StarterTypes(QStringList *skipped = nullptr);
// The starter set's type with this name or alias.
std::optional<TubeType> StarterType(const QString &nameOrAlias);

} // namespace library
