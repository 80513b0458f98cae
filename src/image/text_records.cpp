#include "image/text_records.h"

namespace {

int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

bool TextLines::Next() {
    if (pos_ >= text_.size()) {
        return false;
    }
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) {
        end = text_.size();
    }
    line_ = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    ++number_;
    while (!line_.empty() &&
           (line_.back() == '\r' || line_.back() == ' ' || line_.back() == '\t')) {
        line_.remove_suffix(1);
    }
    while (!line_.empty() && (line_.front() == ' ' || line_.front() == '\t')) {
        line_.remove_prefix(1);
    }
    return true;
}

const char* DecodeHexPairs(std::string_view digits, std::vector<uint8_t>* bytes) {
    bytes->clear();
    bytes->reserve(digits.size() / 2);
    for (size_t i = 0; i < digits.size(); i += 2) {
        const int high = DigitValue(digits[i]);
        const int low = i + 1 < digits.size() ? DigitValue(digits[i + 1]) : 0;
        if (high < 0 || low < 0) {
            return "a character that is not a hex digit";
        }
        bytes->push_back(uint8_t(high << 4 | low));
    }
    if (digits.size() % 2 != 0) {
        return "an odd number of hex digits";
    }
    return nullptr;
}
