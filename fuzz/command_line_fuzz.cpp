// One command line, as typed at the prompt or given as a program argument,
// through the tokenizer and the dispatcher, with a simulated tovra2 board
// connected (unless the line's own word is `target`).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"

namespace {
// The longest line the program hands the dispatcher (a program argument
// command; the prompt stops at 255).
constexpr size_t kLongestLine = 1023;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SetUpProcess();
    if (size > kLongestLine || fuzz::NamesOutsidePath(data, size)) {
        return 0;
    }
    // A NUL inside the line ends it here: the dispatcher takes a C string (typed
    // and script lines holding one are refused before they reach it).
    std::string line(reinterpret_cast<const char*>(data), size);
    fuzz::Session session(!fuzz::StartsWithTargetWord(line.c_str(), line.size()));
    fuzz::RunGuardedLine(line.data());
    return 0;
}
