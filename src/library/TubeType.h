// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tube types: what a type is called, its heater and limits, and the one characteristic point of
// its data sheet that a quick test is judged against. The starter set ships as a CSV file
// compiled into the program.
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
  // The type answers to this name, its own or an alias (case does not matter).
  bool answersTo(const QString &n) const;
};

// Why the type cannot be kept as it stands (a name, a kind, limits, a grid below 0 V), or
// an empty text.
QString TypeFault(const TubeType &t);

// The types of a CSV text in the starter set's form; lines starting with '#' are comments.
// Empty and *error set on the first line at fault.
std::vector<TubeType> ParseTypesCsv(const QString &text, QString *error);
// The starter set compiled into the program.
std::vector<TubeType> StarterTypes();

} // namespace library
