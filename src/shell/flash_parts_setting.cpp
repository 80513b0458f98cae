#include "shell/flash_parts_setting.h"

#include <utility>

#include "base/host_file.h"
#include "chips/flash_parts.h"
#include "chips/parts_file.h"
#include "shell/shown_value.h"

bool LoadFlashPartsFile(const char* file, std::vector<std::string>* notes, std::string* err) {
    if (file == nullptr || file[0] == '\0') {
        return true;
    }
    const std::string shown = ShownValue(file);
    const std::string prefix = "WEXEL_FLASH_PARTS=" + shown + ": ";
    std::vector<uint8_t> bytes;
    switch (ReadHostFile(file, &bytes)) {
        case HostFileResult::kOk:
            break;
        case HostFileResult::kOpenFailed:
            *err = prefix + "cannot open the file (" + LastSystemError().text + ")";
            return false;
        case HostFileResult::kReadFailed:
            *err = prefix +
                   "not a regular file that can be read (a folder, a FIFO or a device "
                   "is refused)";
            return false;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    PartsFileReading reading = ReadPartsFile(text, shown);
    if (!reading.error.empty()) {
        *err = prefix + reading.error;
        return false;
    }
    for (const std::string& note : reading.notes) {
        notes->push_back(prefix + note);
    }
    InstallPartsFileRows(std::move(reading.rows));
    return true;
}
