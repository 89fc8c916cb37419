#pragma once

#include <QString>

#include <string>
#include <vector>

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
    // Run: the files, as absolute paths in the order given. They are bytes as the file system has
    // them (a name need not be valid UTF-8), made absolute by putting the current folder in
    // front, nothing taken away: "link/../a.enp" is the file the system finds there, which is not
    // "a.enp" when link is a symbolic link to another folder.
    std::vector<std::string> m_files;
    // Refuse: what is wrong, naming the argument.
    QString m_error;
};

// Reads the arguments that follow the program's name, as bytes. A file must exist and be a
// regular file (a link to one counts); the first argument that is neither a file nor an option
// refuses the command line.
SGateArguments ParseGateArguments(const std::vector<std::string>& arguments);

// What --help prints.
QString GateUsage();
