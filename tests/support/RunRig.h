// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A started main window wired to the in-process instrument through a tap that notes every byte
// written with its time on the ui clock. The instrument and the notes belong to the test, so
// they outlive the window (a test may delete it mid-run).
#include "Fixture.h"
#include "SimPort.h"
#include "gui/FrmCom.h"

#include <QByteArray>
#include <QStringList>
#include <QTest>
#include <vector>

struct Wire {
  SimPort sim;
  QByteArray bytes;
  std::vector<double> times; // ui clock of each byte written
  explicit Wire(const velmorsim::Options &o) : sim(o) {}

  struct Command {
    QString text;
    double first, last; // ui clock of its first and last byte
  };
  // The commands written so far (escape bytes left out), complete or not.
  std::vector<Command> commands() const {
    std::vector<Command> out;
    for (int i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\'') continue;
      if (out.empty() || out.back().text.size() == 18) out.push_back({{}, times[size_t(i)], 0});
      out.back().text += QLatin1Char(bytes[i]);
      out.back().last = times[size_t(i)];
    }
    return out;
  }
  QStringList texts() const {
    QStringList l;
    for (const auto &c : commands()) l << c.text;
    return l;
  }
  QStringList codes() const {
    QStringList l;
    for (const auto &c : commands()) l << c.text.left(2);
    return l;
  }
};

class Tap : public SerialPort {
public:
  explicit Tap(Wire &w) : m_w(w) {}
  bool open(int n, QString *e) override { return m_w.sim.open(n, e); }
  bool isOpen() const override { return m_w.sim.isOpen(); }
  void close() override { m_w.sim.close(); }
  bool writeByte(char c) override {
    m_w.bytes.append(c);
    m_w.times.push_back(ui::now());
    return m_w.sim.writeByte(c);
  }
  int bytesWaiting() override { return m_w.sim.bytesWaiting(); }
  bool readByte(char *c) override { return m_w.sim.readByte(c); }
  bool waitForByte(int ms) override { return m_w.sim.waitForByte(ms); }

private:
  Wire &m_w;
};

inline velmorsim::Options RigOptions() {
  velmorsim::Options o;
  o.supplyVolts = 19.0; // the ping then keeps the conversions near their 19.0 V reference
  o.heaterTauSeconds = 0;
  return o;
}

struct RunRig {
  Wire wire;
  AppFixture app;
  explicit RunRig(const velmorsim::Options &o = RigOptions())
      : wire(o), app(std::make_unique<Tap>(wire)) {
    app.ui.clear();
  }
  Form1 &f() { return *app.form; }
  ScriptedUi &ui() { return app.ui; }

  // "Heater on!" and the whole ramp; afterwards the notes and boxes start empty.
  void heaterOn() {
    f().cmdMeasStart_Click();
    QCOMPARE(f().session().intMeasStat, int16_t(4));
    wire.bytes.clear();
    wire.times.clear();
    ui().clear();
  }
  int composedRows() const {
    int n = 0;
    while (n < kBlockRows && app.form->session().dblMeasMatrix[size_t(n)][0] != 0) ++n;
    return n;
  }
  int measuredRows() const {
    int n = 0;
    while (n < kBlockRows && app.form->session().dblMeasMatrix[size_t(n)][0] > 0) ++n;
    return n;
  }
};
