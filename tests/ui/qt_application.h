// The one QApplication of the widget tests, on the offscreen platform unless told otherwise.
#pragma once

class QApplication;

namespace velkor::testing {

QApplication& Qt_Application();

// A base for fixtures whose members are widgets: the application exists before they do.
struct With_Qt_Application {
    With_Qt_Application() { Qt_Application(); }
};

}  // namespace velkor::testing
