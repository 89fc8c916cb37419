#pragma once

#include <string>
#include <vector>

struct SInstanceRequest;

// The program's session: libraries, the single-instance guard, the data folders, the repository
// and the main window, set up in that order and taken down in reverse.
class CPellmarApp {
public:
    // Runs the session on the QApplication that main() made and decrypts files (absolute paths,
    // as bytes) one after the other, as files dropped on the main window are. When another instance
    // runs, it is handed files and brought to the front instead. Returns the exit status: 0 after
    // the main window closed or when another instance took over, 1 when start-up failed (the user
    // has been told why).
    int InitInstance(const std::vector<std::string>& files = {});

private:
    // Runs on the guard's watcher thread: hands a later start's request to the user-interface
    // thread, where the main window, if there is one by then, comes to the front and queues the
    // files.
    static void PostRequest(SInstanceRequest request);
    static void RunMainWindow(const std::vector<std::string>& files);
};
