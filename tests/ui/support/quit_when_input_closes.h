#pragma once

#include <QCoreApplication>
#include <QSocketNotifier>

#include <unistd.h>

// For the small programs window tests start: ends application's loop once the program's standard
// input closes, which is how the test that started it says it is done with it.
inline void QuitWhenInputCloses(QCoreApplication& application)
{
    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &application);
    QObject::connect(input, &QSocketNotifier::activated, &application, [&application] {
        char byte = 0;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            application.quit();
    });
}
