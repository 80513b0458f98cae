// Windows only: loading a probe DLL by name.
#pragma once

#include <windows.h>

// Loads the DLL from the program's folder, the system folders or PATH, never
// from the current folder: a file that a project folder happens to hold must
// not become the probe driver.
inline HMODULE LoadDll(const char* name) {
    SetDllDirectoryA("");
    return LoadLibraryA(name);
}
