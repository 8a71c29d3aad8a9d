// Shows a path in the file manager as the program does after an export, for the file manager's
// tests, which run it with a session bus and default applications of their own:
//   open_path <path>   exit status 0 when something was started, else 1 with the reason
#include <cstdio>

#include "shell/file_manager.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: open_path <path>\n");
        return 2;
    }
    auto opened = shell::openPath(argv[1]);
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().c_str());
        return 1;
    }
    return 0;
}
