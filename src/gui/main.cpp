#include "gui/CloseOnSignal.h"
#include "gui/Form1.h"

#include <QApplication>

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velmor"));
  app::CloseWindowsOnSignal();
  Form1 form;
  if (app::CloseRequested()) return 0;
  form.show();
  return QApplication::exec();
}
