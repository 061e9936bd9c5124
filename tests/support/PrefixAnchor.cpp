// Lives until the prefix's server is stopped. Wine ends a virtual desktop with
// the last process on it, and a program starting meanwhile can make its
// windows on the desktop that is going away, which ends that program with an
// X error; while this process lives, consecutive test programs share one
// desktop.
#include <windows.h>

int main() {
    Sleep(INFINITE);
    return 0;
}
