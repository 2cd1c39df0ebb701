// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/SetupFile.h"

#include "base/Numbers.h"
#include "files/TextFile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace files {
namespace {

constexpr int kInt16Min = std::numeric_limits<int16_t>::min();
constexpr int kInt16Max = std::numeric_limits<int16_t>::max();

// The value times 1000 as the file keeps it. Far beyond anything the program uses, but it
// must still read back as a number.
long long Scaled(double v) {
  if (!std::isfinite(v)) return 0;
  constexpr double kMax = 9e15;
  return static_cast<long long>(std::clamp(RoundHalfEven(v * 1000), -kMax, kMax));
}

QString Name(const QString &comment, std::optional<int> index = std::nullopt) {
  const QString c = comment.trimmed();
  return index ? c + QLatin1Char(' ') + QString::number(*index) : c;
}

// The two walkers below go through the same layout (Walk), one writing and one reading, so
// the order of the lines is written down once.
class Writer {
public:
  QStringList lines;
  bool ok() const { return true; }
  void scaled(double &v, const QString &c) { lines << ValueLine(Scaled(v), c); }
  void integer(int16_t &v, const QString &c, int, int) { lines << ValueLine(v, c); }
  void flag(bool &v, const QString &c) { lines << ValueLine(v ? 1 : 0, c); }
  void spare(long long v, const QString &c) { lines << ValueLine(v, c); }
  void indexedScaled(double &v, const QString &c, int k) { lines << IndexedLine(Scaled(v), c, k); }
  void indexedInteger(int16_t &v, const QString &c, int k, int, int) {
    lines << IndexedLine(v, c, k);
  }
  void indexedSpare(long long v, const QString &c, int k) { lines << IndexedLine(v, c, k); }
  void text(QString &t) {
    // One line per title, whatever the field was given.
    QString line = t.left(kTitleMaxLength);
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    lines << line;
  }
  void marker(bool &more, const QString &c) { lines << ValueLine(more ? 0 : -1, c); }
  void last(const QString &c) { lines << ValueLine(-1, c); }
};

class Reader {
public:
  explicit Reader(const QStringList &lines) : m_lines(lines) {}
  int faultLine = 0;
  QString fault;
  bool ok() const { return fault.isEmpty(); }

  void scaled(double &v, const QString &c) {
    if (const auto x = next(Name(c))) v = static_cast<double>(*x) / 1000.0;
  }
  void integer(int16_t &v, const QString &c, int lo, int hi) { ranged(v, Name(c), lo, hi); }
  void flag(bool &v, const QString &c) {
    if (const auto x = next(Name(c))) v = *x == 1;
  }
  void spare(long long, const QString &c) { next(Name(c)); }
  void indexedScaled(double &v, const QString &c, int k) {
    if (const auto x = next(Name(c, k))) v = static_cast<double>(*x) / 1000.0;
  }
  void indexedInteger(int16_t &v, const QString &c, int k, int lo, int hi) {
    ranged(v, Name(c, k), lo, hi);
  }
  void indexedSpare(long long, const QString &c, int k) { next(Name(c, k)); }
  void text(QString &t) {
    if (!ok()) return;
    if (m_at >= m_lines.size()) return fail(m_at + 1, QStringLiteral("is missing: the file ends before the title"));
    const QString &line = m_lines[m_at++];
    if (line.size() > kTitleMaxLength)
      return fail(m_at, QStringLiteral("holds a title of %1 characters; at most %2 are allowed")
                            .arg(line.size())
                            .arg(kTitleMaxLength));
    t = line;
  }
  void marker(bool &more, const QString &c) {
    if (const auto x = next(Name(c))) more = *x != -1;
  }
  void last(const QString &) {} // written for other readers, never needed here

private:
  void fail(int line, const QString &what) {
    if (!ok()) return;
    faultLine = line;
    fault = what;
  }
  std::optional<long long> next(const QString &name) {
    if (!ok()) return std::nullopt;
    if (m_at >= m_lines.size()) {
      fail(m_at + 1, QStringLiteral("is missing: the file ends before \"%1\"").arg(name));
      return std::nullopt;
    }
    const QString &line = m_lines[m_at++];
    const auto v = ReadValueLine(line);
    if (!v) {
      const QString shown = line.size() > 40 ? line.left(40) + QStringLiteral("...") : line;
      fail(m_at, QStringLiteral("should hold a number for \"%1\" but reads \"%2\"").arg(name, shown));
    }
    return v;
  }
  void ranged(int16_t &v, const QString &name, int lo, int hi) {
    const auto x = next(name);
    if (!x) return;
    if (*x < lo || *x > hi)
      return fail(m_at, QStringLiteral("holds %1 for \"%2\", which must lie between %3 and %4")
                            .arg(*x)
                            .arg(name)
                            .arg(lo)
                            .arg(hi));
    v = static_cast<int16_t>(*x);
  }

  const QStringList &m_lines;
  int m_at = 0;
};

const char *const kQuickTestComments[15] = {
    "Quick Test: triode anode voltage setpoint (*1000)",
    "Quick Test: triode anode voltage step in procenten (*1000)",
    "Quick Test: triode screen voltage setpoint (*1000)",
    "Quick Test: triode screen voltage step in procenten (*1000)",
    "Quick Test: triode grid voltage setpoint (*1000)",
    "Quick Test: triode grid voltage step in procenten (*1000)",
    "Quick Test: triode nominal anode1 current (*1000)",
    "Quick Test: triode nominal anode2 current (*1000)",
    "Quick Test: pentode anode voltage setpoint (*1000)",
    "Quick Test: pentode anode voltage step in procenten (*1000)",
    "Quick Test: pentode screen voltage setpoint (*1000)",
    "Quick Test: pentode screen voltage step in procenten (*1000)",
    "Quick Test: pentode grid voltage setpoint (*1000)",
    "Quick Test: pentode grid voltage step in procenten (*1000)",
    "Quick Test: pentode nominal anode1 current (*1000)"};

QString L(const char *s) { return QString::fromLatin1(s); }

template <class Io> void Walk(Io &io, SetupData &d) {
  io.scaled(d.dblVheat, L("external heater voltage (*1000)"));
  io.integer(d.chkExtVheat, L("external heater flag"), 0, 1);
  for (int k = 3; k <= 10; ++k) io.spare(0, QStringLiteral("system variable %1").arg(k));
  io.integer(d.intMeasType, L("measurement type"), 0, 9);
  io.scaled(d.dblVar1Start, L("Variable 1 Start (*1000)"));
  io.scaled(d.dblVar1Stop, L("Variable 1 Stop (*1000)"));
  io.integer(d.intVar1Nintv, L("Variable 1 number of intervals"), kInt16Min, kInt16Max);
  io.integer(d.chkMeasLog, L("Variable 1 log/lin"), 0, 1);
  io.scaled(d.dblConst1, L("Constant 1 (*1000)"));
  io.scaled(d.dblConst2, L("Constant 2 (*1000)"));
  io.scaled(d.dblDelay, L("Delay (*1000)"));
  io.integer(d.intVar2Count, L("number of stepping variables"), 0, kVar2Capacity);
  if (!io.ok()) return;
  for (int k = 1; k <= d.intVar2Count; ++k)
    io.indexedScaled(d.dblVar2List[static_cast<size_t>(k - 1)], L("stepping variable:  "), k);
  io.integer(d.cboIaRange, L("Ia Range"), 0, kRangeEntries - 1);
  io.integer(d.cboIsRange, L("Is Range"), 0, kRangeEntries - 1);
  io.integer(d.cboAverage, L("no. Averagings"), 0, kAverageEntries - 1);
  io.integer(d.cboCompliance, L("Compliance"), 0, kComplianceEntries - 1);
  for (int k = 1; k <= 5; ++k) io.spare(0, QStringLiteral("spare measurement variable %1").arg(k));
  io.integer(d.cboY1Var, L("Y1 axis variable"), 0, kYVarEntries - 1);
  io.integer(d.cboY2Var, L("Y2 axis variable"), 0, kYVarEntries - 1);
  io.integer(d.cboY1Marker, L("Y1 marker"), 0, kMarkerEntries - 1);
  io.integer(d.cboY2Marker, L("Y2 marker"), 0, kMarkerEntries - 1);
  io.integer(d.cboY1Line, L("Y1 line style"), 0, kLineEntries - 1);
  io.integer(d.cboY2Line, L("Y2 line style"), 0, kLineEntries - 1);
  io.integer(d.cboXScale, L("X axis scaling"), 0, kXScaleEntries - 1);
  io.integer(d.cboY1Scale, L("Y1 axis scaling"), 0, kY1ScaleEntries - 1);
  io.integer(d.cboY2Scale, L("Y2 axis scaling"), 0, kY2ScaleEntries - 1);
  io.scaled(d.dblPlotXmin, L("Xmin (*1000)"));
  io.scaled(d.dblPlotY1min, L("Y1min (*1000)"));
  io.scaled(d.dblPlotY2min, L("Y2min (*1000)"));
  io.scaled(d.dblPlotXmax, L("Xmax (*1000)"));
  io.scaled(d.dblPlotY1max, L("Y1max (*1000)"));
  io.scaled(d.dblPlotY2max, L("Y2max (*1000)"));
  io.integer(d.intPlotXticks, L("number of X-ticks"), kInt16Min, kInt16Max);
  io.integer(d.intPlotY1ticks, L("number of Y1-ticks"), kInt16Min, kInt16Max);
  io.integer(d.intPlotY2ticks, L("number of Y2-ticks"), kInt16Min, kInt16Max);
  io.integer(d.degree, L("degree of polynom"), kInt16Min, kInt16Max);
  io.scaled(d.pmax, L("Pmax "));
  io.scaled(d.rload, L("Rload "));
  io.integer(d.chkKeepPlot, L("Keep Plot check box"), 0, 1);
  io.integer(d.chkColor, L("Color check box"), 0, 1);
  io.integer(d.chkGrid, L("Grid check box"), 0, 1);
  io.flag(d.optTitleOff, L("title off flag"));
  io.flag(d.optTitleTop, L("title top flag"));
  io.flag(d.optTitleGraph, L("title top flag"));
  io.text(d.title);
  for (int k = 1; k <= 5; ++k) io.spare(0, QStringLiteral("spare graph variable %1").arg(k));
  for (int k = 0; k <= 20; ++k)
    io.indexedInteger(d.pins[static_cast<size_t>(k)], L("pinning position "), k, 0, kPinEntries - 1);
  for (int k = 1; k <= 20; ++k) io.indexedSpare(k, L("spare variable "), k);
  io.marker(d.hasQuickTest, L(" 0 means this is not yet the end of file"));
  if (!io.ok() || !d.hasQuickTest) return;
  io.integer(d.intQTtype, L("Quick Test: triode of pentode flag"), kInt16Min, kInt16Max);
  for (size_t i = 0; i < d.quickTest.size(); ++i) io.scaled(d.quickTest[i], L(kQuickTestComments[i]));
  for (int k = 1; k <= 20; ++k) io.indexedSpare(k, L("spare variable "), k);
  io.last(L(" -1 means this is the end of file"));
}

} // namespace

QStringList SetupFileLines(const SetupData &data) {
  SetupData d = data;
  d.intVar2Count = static_cast<int16_t>(std::clamp<int>(d.intVar2Count, 0, kVar2Capacity));
  Writer w;
  Walk(w, d);
  return w.lines;
}

SetupParse ParseSetupFile(const QStringList &lines) {
  SetupData d;
  Reader r(lines);
  Walk(r, d);
  SetupParse out;
  if (r.ok())
    out.data = d;
  else {
    out.line = r.faultLine;
    out.fault = r.fault;
  }
  return out;
}

} // namespace files
