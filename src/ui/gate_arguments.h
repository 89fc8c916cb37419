#pragma once

#include <QString>
#include <QStringList>

// The window program's command line:
//   pellmar-gate [FILE...]   decrypts each file in turn, as a file dropped on the main window is
//   pellmar-gate --help | --version
// "--" ends the options: what follows it is a file even when it starts with "-". Qt's own
// options are not taken: every argument is the program's.
struct SGateArguments {
    enum class EAction {
        Run,
        Help,
        Version,
        Refuse,
    };

    EAction m_action = EAction::Run;
    // Run: the files, as absolute paths, in the order given.
    QStringList m_files;
    // Refuse: what is wrong, naming the argument.
    QString m_error;
};

// Reads the arguments that follow the program's name. A file must exist and be a file (a link to
// one counts); the first argument that is neither a file nor an option refuses the command line.
SGateArguments ParseGateArguments(const QStringList& arguments);

// What --help prints.
QString GateUsage();
