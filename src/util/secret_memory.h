#pragma once

#include <string>

// Keeps the process's memory, which holds private keys and the FTP password, out of core files
// and away from other processes of the user: after this a crash or SIGQUIT writes no core and
// no debugger of the same user attaches. Called first thing by both programs. False when the
// system refuses; the program runs on then.
bool KeepMemoryPrivate();

// Overwrites all of text's buffer, also beyond its end (a text that got shorter keeps its old
// bytes there), in a way the compiler cannot drop; text is empty afterwards.
void WipeText(std::string& text);
