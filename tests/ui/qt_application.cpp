// Creates the widget tests' QApplication on first use.
#include "qt_application.h"

#include <QApplication>

namespace velkor::testing {

QApplication& Qt_Application() {
    static int argc = 1;
    static char name[] = "ui_test";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        return new QApplication(argc, argv);
    }();
    return *application;
}

}  // namespace velkor::testing
