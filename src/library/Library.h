// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tube library: tube types, tubes, and every test kept of them (quick tests and families,
// with the set-up in force and, for a family, every measured row and the fitted model). It
// lives in one SQLite file (one bench) or in a PostgreSQL database a shop's benches share.
// Each keep is one transaction, so a crash loses at most the keep under way; a keep for a
// server that does not answer goes to this bench's spool. Values reach SQL as bound
// parameters only.
#include "library/Dialect.h"
#include "library/Location.h"
#include "library/TubeType.h"
#include "library/Verdict.h"
#include "match/Match.h"
#include "measure/MeasMatrix.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace library {

// The file's name, in the working folder beside the calibration file.
inline const QString kLibraryFileName = QStringLiteral("velmor-library.sqlite");
// The schema this program writes; older files are migrated up to it when opened.
inline constexpr int kSchemaVersion = 5;
// How long a write waits for another program that holds the file.
inline constexpr int kBusyTimeoutMs = 5000;

// A fitted tube model as kept beside its family.
struct ModelRecord {
  QString kind; // "koren-triode", "koren-pentode", "cohen-helie-triode"
  QStringList names;
  std::vector<double> values;
  double rmsMa = 0, rmsPercent = 0;
  int pointsUsed = 0;
  bool operator==(const ModelRecord &) const = default;
};

// A family of curves as kept: the measured rows of the current block, in order.
struct FamilyResult {
  std::vector<MatrixRow> rows;
  std::optional<ModelRecord> model;
  bool operator==(const FamilyResult &) const = default;
};

enum class TestKind { Quick, Family };

struct TestRecord {
  qint64 id = 0;
  QDateTime at; // UTC, to the millisecond
  TestKind kind = TestKind::Quick;
  QStringList setupLines; // the set-up in force, as a setup file holds it
  std::optional<QuickResult> quick;
  std::optional<FamilyResult> family;
  QString recipe; // the recipe it was kept under; empty: none recorded (see RecipeOfTest)
  QString bench;  // the bench that measured it; empty: kept before benches were recorded
  QString uid;    // made where it was measured: the same test sent twice is stored once
};

// One keep, as the library stores it and as the spool holds it until the server answers.
struct KeepItem {
  QString label, type, notes;
  TestKind kind = TestKind::Quick;
  std::optional<QuickResult> quick;
  std::optional<FamilyResult> family;
  QStringList setupLines;
  QDateTime at;
  QString recipe, bench, uid;
};

struct TubeSummary {
  QString label, type, notes; // type: the type's main name
  int tests = 0;
  std::optional<QuickResult> last; // the latest quick test
  QDateTime lastAt;                // when the latest test of any kind was kept
  QString group;                   // the group a matching last labelled it with: P1, Q2, ...
  match::Stock stock = match::Stock::InStock;
  QString lastBench; // the bench that made the latest quick test
};

class Library {
public:
  ~Library();
  Library(const Library &) = delete;
  Library &operator=(const Library &) = delete;

  // Opens (or creates, filled with the starter set) the library file. Null and *error, a
  // message that names the file and what failed, when it cannot be used; the file is then left
  // as it was. `write`: the file must take writes (checked at once, so a locked or read-only
  // file stops a command before it measures anything).
  // A PostgreSQL location (postgresql://user@host:port/db) is created or migrated under an
  // advisory lock. When its server does not answer and `write` is set, the library opens
  // "away": it knows the starter types, and its keeps go to this bench's spool.
  static std::unique_ptr<Library> Open(const QString &location, QString *error, bool write = true);

  // The file's path, or the server's location without a password.
  QString path() const { return m_path; }
  Engine engine() const { return m_engine; }
  // A server library whose server did not answer when it was opened, or stopped answering.
  bool away() const { return m_away; }
  // Whether the server answers now (a file always does): asked after a failure, so that a
  // keep refused by the server is told from one the network lost.
  bool answers() const;
  // The bench recorded with each test kept from now on (default: the host's name).
  void setBench(const QString &bench) { m_bench = bench; }
  QString bench() const { return m_bench; }
  // What the last successful keep wants the user to know: that it was spooled. Empty when
  // it was stored in the library.
  QString lastNotice() const { return m_notice; }
  // Whether the last successful keep added a test (not: its uid was there already, or spooled).
  bool lastKeepAdded() const { return m_added; }
  // How many spooled tests were sent when the server was opened.
  int spoolSentOnOpen() const { return m_sentOnOpen; }

  // ---- types ----
  std::vector<TubeType> types() const;
  // The type with this name or alias.
  std::optional<TubeType> findType(const QString &nameOrAlias) const;
  // Adds a type (id 0) or replaces the one with its id; false and *error when its name or an
  // alias is another type's, or it is unsound.
  bool saveType(TubeType &t, QString *error);

  Thresholds thresholds() const;
  bool setThresholds(const Thresholds &t, QString *error);

  // ---- keeping ----
  // Keeps a test of the tube `label` (created under `type` when new; a label already kept adds
  // the test to that tube, whose type must then be the same). Notes replace the tube's when
  // not empty. One transaction: all of it or nothing.
  // `recipe`: the recipe it was run under (none when empty).
  bool keepQuick(const QString &label, const QString &type, const QString &notes,
                 const QuickResult &q, const QStringList &setupLines, const QDateTime &at,
                 QString *error, const QString &recipe = {});
  bool keepFamily(const QString &label, const QString &type, const QString &notes,
                  const FamilyResult &f, const QStringList &setupLines, const QDateTime &at,
                  QString *error);

  // The keep itself: the test is stored once however often its uid is sent (true then too).
  // `allowSpool`: a server that does not answer spools it instead of failing.
  bool keepItem(KeepItem item, QString *error, bool allowSpool = true);

  // ---- reading ----
  // The tubes by label; `type` (a name or alias) and `text` (in label or notes) filter them.
  std::vector<TubeSummary> list(const QString &type = {}, const QString &text = {}) const;
  std::optional<TubeSummary> tube(const QString &label) const;
  // The tube's tests, oldest first.
  std::vector<TestRecord> tests(const QString &label) const;
  // Deletes the tube and all its tests.
  bool deleteTube(const QString &label, QString *error);

  // Labels the tubes of a type with the groups of a new matching: every tube of the type
  // loses its old group, then each label in `groups` (label, group name) takes its new one.
  // One transaction; false and *error for an unknown type or a label not of that type.
  // `reserve`: the labelled tubes are also marked reserved.
  bool setGroups(const QString &type, const std::vector<std::pair<QString, QString>> &groups, QString *error,
                 bool reserve = false);
  // In stock, reserved or sold; false and *error for a label the library does not hold.
  bool setStock(const QString &label, match::Stock stock, QString *error);

  // The last error's message (reading routines have nothing else to report through).
  QString lastError() const { return m_lastError; }

  // For the library's parts in files of their own (recipes, history): the database
  // connection's name, and a failure told as every other of this library.
  QString connectionName() const { return m_connection; }
  QString usageFailure(const QString &what) const { return failure(what); }

private:
  explicit Library(QString path, QString connection, Engine engine);
  static std::unique_ptr<Library> OpenFile(const QString &path, QString *error, bool write);
  static std::unique_ptr<Library> OpenServer(const Location &where, QString *error, bool write);
  // Begins a write transaction that serialises with every other writer: SQLite's
  // BEGIN IMMEDIATE, PostgreSQL's BEGIN and the advisory lock.
  bool beginWrite(QString *error);
  void rollback() const;
  bool storeItem(const KeepItem &item, QString *error, bool *retry);
  // Inside the opening's write transaction: the schema steps from `version` up, the file's
  // mark, and for a new file the starter set. A new schema version only appends a step.
  bool bringUpToDate(int version, QString *error);
  // Writes a type (new when id is 0) with its aliases, inside the caller's transaction.
  bool insertType(TubeType &t, QString *error);
  bool keep(const QString &label, const QString &type, const QString &notes, TestKind kind,
            const QuickResult *q, const FamilyResult *f, const QStringList &setupLines,
            const QDateTime &at, QString *error, const QString &recipe = {});
  QString failure(const QString &what) const;
  QString fault(const QSqlError &e) const;
  QString m_path, m_connection;
  Engine m_engine = Engine::SQLite;
  mutable bool m_away = false;
  bool m_added = false;
  // What was last read from the server, for a bench that finds it away.
  mutable std::vector<TubeType> m_knownTypes;
  mutable std::optional<Thresholds> m_knownThresholds;
  int m_sentOnOpen = 0;
  QString m_bench, m_notice;
  mutable QString m_lastError;
};

// The label that follows `label` in its series and is not in `taken`: "A7" after "A6",
// "T010" after "T009"; a label without a number starts its series at 2 ("Box" -> "Box2").
QString NextFreeLabel(const QString &label, const QStringList &taken);

// A tube with every test kept of it, oldest first.
struct TubeTests {
  TubeSummary tube;
  std::vector<TestRecord> tests;
};
// The tubes of the list with their tests.
std::vector<TubeTests> WithTests(const Library &lib, const std::vector<TubeSummary> &tubes);

// The tubes as CSV, a header row first, then one row per kept test (a tube without tests
// has one row of its own): the tube and its group, the test's conditions, the measured figures
// of each section as kept (Is for pentodes), the percentages of the data sheet, the verdict.
QString ExportCsv(const std::vector<TubeTests> &tubes);

} // namespace library
