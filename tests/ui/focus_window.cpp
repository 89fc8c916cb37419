// A window of another program for the desktop test: it takes the keyboard focus, says "active" on
// its standard output and stays until its standard input closes.
#include "support/quit_when_input_closes.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Another program"));
    window.setGeometry(0, 0, 300, 200);
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        return 1;
    std::puts("active");
    std::fflush(stdout);
    QuitWhenInputCloses(application);
    return application.exec();
}
