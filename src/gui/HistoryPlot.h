// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small plot of a tube's history: gm and Ia of each test of one recipe, in percent of the
// first test, over the time they were kept, with the line of 100 % and the worn limit.
#include "library/History.h"

#include <QWidget>

class HistoryPlot : public QWidget {
  Q_OBJECT
public:
  explicit HistoryPlot(QWidget *parent);
  // What to draw; `wornAbove`: the fall of gm that makes a tube worn, percent.
  void setHistory(const library::TubeHistory &h, double wornAbove);
  void clearHistory();
  const library::TubeHistory &history() const { return m_history; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  library::TubeHistory m_history;
  double m_wornAbove = library::kDefaultWornAbove;
};
