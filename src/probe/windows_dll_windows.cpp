/*
 * Loads a DLL by full path from the first folder that holds it. SearchFolders builds the ordered
 * folder list anew on each call, and LoadProbeDll stops at the first existing file, even if that
 * one does not load.
 */
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "probe/windows_dll.h"

namespace {

// Accepts a drive with a slash (C:\tools) or a double slash (\\host\share). C:tools and \tools are
// refused, since both depend on the current drive or folder, and so is an empty PATH entry.
bool IsAbsolute(const std::string& path) {
    return (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
           (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
            (path[1] == '\\' || path[1] == '/'));
}

std::vector<std::string> SearchFolders() {
    std::vector<std::string> folders;
    char buffer[MAX_PATH + 1];
    // A result of 0 is a failure and MAX_PATH a cut-off path; either way the folder is left out.
    DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        std::string exe(buffer, n);
        folders.push_back(exe.substr(0, exe.find_last_of("\\/")));
    }
    n = GetSystemDirectoryA(buffer, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        folders.emplace_back(buffer, n);
    }
    if (const char* path = std::getenv("PATH")) {
        std::string rest = path;
        for (size_t start = 0; start <= rest.size();) {
            size_t end = rest.find(';', start);
            if (end == std::string::npos) {
                end = rest.size();
            }
            std::string entry = rest.substr(start, end - start);
            if (IsAbsolute(entry)) {
                folders.push_back(entry);
            }
            start = end + 1;
        }
    }
    return folders;
}

}  // namespace

void* LoadProbeDll(const char* name) {
    for (const std::string& folder : SearchFolders()) {
        const std::string candidate = folder + "\\" + name;
        if (GetFileAttributesA(candidate.c_str()) == INVALID_FILE_ATTRIBUTES) {
            continue;
        }
        // The DLL's own dependencies are looked for beside it first.
        if (HMODULE module =
                LoadLibraryExA(candidate.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
            return module;
        }
        return nullptr;  // there but unloadable: GetLastError says why
    }
    // Replaces whatever error the last file test left behind.
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}
