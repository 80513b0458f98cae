// A script file through `runscript`, on a simulated tovra2 board connected
// (unless the script's first word is `target`). The input is written to the
// file "s" in the working folder, so a script that says `runscript s` runs
// itself: nesting, up to the depth limit, is reached from the seeds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_support.h"

namespace {
// Larger scripts find nothing that a few lines do not, only take longer.
constexpr size_t kLargestScript = 4096;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SetUpProcess();
    if (size > kLargestScript || fuzz::NamesOutsidePath(data, size)) {
        return 0;
    }
    fuzz::Session session(!fuzz::StartsWithTargetWord(reinterpret_cast<const char*>(data), size));
    std::FILE* file = std::fopen("s", "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        std::perror("fuzz: script file");
        std::abort();
    }
    char line[] = "runscript s";
    fuzz::RunGuardedLine(line);
    return 0;
}
