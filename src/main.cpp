#include "app/Form1.h"

#include <QApplication>

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velmor"));
  Form1 form;
  form.show();
  return QApplication::exec();
}
