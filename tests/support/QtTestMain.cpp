// A GoogleTest main that first makes the QApplication that widgets and modal runs need.
// The tests run headless: QT_QPA_PLATFORM defaults to "offscreen".
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // No test reaches the user's session bus (and its secret store): a test that needs a
    // store starts one of its own.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
