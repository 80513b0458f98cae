#include "log/log_channel.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "targets/target_base.h"

namespace {

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

constexpr uint32_t kSearchWords = 1024;  // one bus read of the search

}  // namespace

bool LogChannelReader::Search(uint32_t* address, std::string* error) {
    const std::string where =
        "RAM " + Hex(ram_.base) + "-" + Hex(ram_.base + ram_.size - 1);
    if (ram_.size == 0) {
        *error = "no log control block: this target has no RAM to search";
        return false;
    }
    std::vector<uint32_t> words(kSearchWords + 1);
    const uint32_t total = ram_.size / 4;
    for (uint32_t i = 0; i < total; i += kSearchWords) {
        // One word more than the step, so a magic across two reads is seen.
        const uint32_t n = std::min(kSearchWords + 1, total - i);
        if (!target_.ReadWords(ram_.base + 4 * i, words.data(), n)) {
            *error = "log: reading " + where + " failed at " + Hex(ram_.base + 4 * i);
            return false;
        }
        for (uint32_t k = 0; k + 1 < n; ++k) {
            std::string ignored;
            if (words[k] == kLogMagic0 && words[k + 1] == kLogMagic1 &&
                Attach(ram_.base + 4 * (i + k), &ignored)) {
                *address = ram_.base + 4 * (i + k);
                return true;
            }
        }
    }
    *error = "no log control block in " + where + " (magic \"WexelLog\" not found)";
    return false;
}

bool LogChannelReader::ReadChannel(uint32_t at, const char* which, Channel* c,
                                   std::string* error) {
    uint32_t w[6];
    if (!target_.ReadWords(at, w, 6)) {
        *error = std::string("log: reading the ") + which + " descriptor at " + Hex(at) + " failed";
        return false;
    }
    *c = {w[0], w[1], w[2], w[3], w[4], w[5]};
    const uint64_t end = uint64_t(c->buffer) + c->size;
    if (c->size < 2 || c->buffer < ram_.base || end > uint64_t(ram_.base) + ram_.size) {
        *error = std::string("log: the ") + which + "'s buffer " + Hex(c->buffer) + " (" +
                 std::to_string(c->size) + " bytes) does not lie inside RAM " + Hex(ram_.base) +
                 "-" + Hex(ram_.base + ram_.size - 1);
        return false;
    }
    if (c->write >= c->size || c->read >= c->size) {
        *error = std::string("log: the ") + which + "'s offsets (write " +
                 std::to_string(c->write) + ", read " + std::to_string(c->read) +
                 ") are past its size " + std::to_string(c->size);
        return false;
    }
    return true;
}

bool LogChannelReader::Attach(uint32_t address, std::string* error) {
    uint32_t head[4];
    if ((address & 3) != 0) {
        *error = "log: the control block's address " + Hex(address) + " is not word-aligned";
        return false;
    }
    if (!target_.ReadWords(address, head, 4)) {
        *error = "log: reading the control block at " + Hex(address) + " failed";
        return false;
    }
    if (head[0] != kLogMagic0 || head[1] != kLogMagic1) {
        *error = "no log control block at " + Hex(address) + " (magic \"WexelLog\" not there)";
        return false;
    }
    if (head[2] == 0 || head[2] > kLogMaxChannels || head[3] > kLogMaxChannels) {
        *error = "log: the control block at " + Hex(address) + " has " + std::to_string(head[2]) +
                 " up- and " + std::to_string(head[3]) + " down-channels";
        return false;
    }
    address_ = address;
    upCount_ = head[2];
    downCount_ = head[3];
    Channel c;
    if (!ReadChannel(address_ + kLogChannelsOffset, "up-channel", &c, error)) {
        return false;
    }
    dropped_ = c.dropped;
    Channel d;
    return downCount_ == 0 ||
           ReadChannel(address_ + kLogChannelsOffset + upCount_ * kLogChannelSize,
                       "down-channel", &d, error);
}

// Bytes [from, from + n) of the ring, n not past its end, in one word read
// when the aligned words around them lie inside the buffer (the bytes beside
// them are the buffer's too, read and left); otherwise words where the bus
// address is aligned and bytes at the edges. Never outside the buffer.
bool LogChannelReader::ReadRing(const Channel& c, uint32_t from, uint32_t n, std::string* data,
                                std::string* error) {
    uint32_t a = c.buffer + from;
    const uint32_t end = a + n;
    const uint32_t first = a & ~3u;
    const uint64_t last = (uint64_t(end) + 3) & ~uint64_t(3);
    if (n != 0 && first >= c.buffer && last <= uint64_t(c.buffer) + c.size) {
        const uint32_t k = uint32_t(last - first) / 4;
        std::vector<uint32_t> w(k);
        if (!target_.ReadWords(first, w.data(), k)) {
            *error = "log: reading the up-channel's buffer at " + Hex(first) + " failed";
            return false;
        }
        for (uint32_t i = a - first; i < end - first; ++i) {
            data->push_back(char(w[i / 4] >> (8 * (i % 4))));
        }
        return true;
    }
    while (a < end) {
        bool ok;
        uint32_t k;
        if ((a & 3) == 0 && end - a >= 4) {
            k = (end - a) / 4;
            std::vector<uint32_t> w(k);
            ok = target_.ReadWords(a, w.data(), k);
            for (uint32_t v : w) {
                for (int i = 0; i < 4; ++i) {
                    data->push_back(char(v >> (8 * i)));
                }
            }
            k *= 4;
        } else {
            k = std::min<uint32_t>(end - a, 4 - (a & 3));
            uint8_t b[4];
            ok = target_.ReadBytes(a, b, k);
            data->append(reinterpret_cast<const char*>(b), k);
        }
        if (!ok) {
            *error = "log: reading the up-channel's buffer at " + Hex(a) + " failed";
            return false;
        }
        a += k;
    }
    return true;
}

bool LogChannelReader::Poll(std::string* data, uint32_t* lost, std::string* error) {
    *lost = 0;
    Channel c;
    if (!ReadChannel(address_ + kLogChannelsOffset, "up-channel", &c, error)) {
        return false;
    }
    *lost = c.dropped - dropped_;
    dropped_ = c.dropped;
    if (c.write == c.read) {
        return true;
    }
    if (c.write > c.read) {
        if (!ReadRing(c, c.read, c.write - c.read, data, error)) {
            return false;
        }
    } else if (!ReadRing(c, c.read, c.size - c.read, data, error) ||
               !ReadRing(c, 0, c.write, data, error)) {
        return false;
    }
    // The one write: the read offset moves past what was taken.
    if (!target_.WriteWords(address_ + kLogChannelsOffset + kLogReadField, &c.write, 1)) {
        *error = "log: moving the up-channel's read offset failed";
        return false;
    }
    return true;
}

bool LogChannelReader::Send(std::string_view text, size_t* taken, std::string* error) {
    *taken = 0;
    if (downCount_ == 0 || text.empty()) {
        return true;
    }
    const uint32_t at = address_ + kLogChannelsOffset + upCount_ * kLogChannelSize;
    Channel c;
    if (!ReadChannel(at, "down-channel", &c, error)) {
        return false;
    }
    const uint32_t room = (c.read > c.write ? c.read - c.write : c.size - c.write + c.read) - 1;
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(room, text.size()));
    uint32_t w = c.write;
    for (uint32_t done = 0; done < n;) {
        const uint32_t k = std::min(n - done, c.size - w);
        if (!target_.WriteBytes(c.buffer + w, reinterpret_cast<const uint8_t*>(text.data() + done),
                                k)) {
            *error = "log: writing the down-channel's buffer failed";
            return false;
        }
        done += k;
        w = (w + k) % c.size;
    }
    // The bytes are in place before the write offset says so.
    if (n != 0 && !target_.WriteWords(at + kLogWriteField, &w, 1)) {
        *error = "log: moving the down-channel's write offset failed";
        return false;
    }
    *taken = n;
    return true;
}
