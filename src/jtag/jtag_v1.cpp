// First-generation debug port: commands, debug-unit register frames and
// bus-access frames, plain and queued. Frame bit numbering and field order:
// see frame_bits.h. In the drawings a run of 0/1 is a fixed bit pattern in
// shifting order (leftmost bit shifted first), [name hi..lo] a field sent MSB
// first, and "1" at the end the frame's closing bit.
#include "jtag/jtag_v1.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/failure_note.h"
#include "base/output.h"
#include "jtag/chunks.h"
#include "jtag/frame_bits.h"

using frame::PutField;
using frame::SetBit;

namespace {

constexpr uint8_t kSelectDebugPortInstruction = 0x9;  // 4-bit instruction register

// Commands, sent least significant bit first.
constexpr uint32_t kShortCommandBits = 5;
constexpr uint32_t kLongCommandBits = 6;
constexpr uint8_t kCmdEnterDebug = 0x00;
constexpr uint8_t kCmdExitDebug = 0x18;
constexpr uint8_t kCmdHaltCore = 0x29;
constexpr uint8_t kCmdResumeCore = 0x39;
constexpr uint8_t kCmdStepCore = 0x25;

constexpr uint32_t kDebugEnableValue = 0x80000000;

// Register-frame heads: bits 0-4 in shifting order.
constexpr uint32_t kHdrRegisterRead = 0b11100;
constexpr uint32_t kHdrRegisterWrite = 0b11101;

// Bus-frame heads: bits 0-7 in shifting order; 0b1011'0010 is the byte 0x4D.
constexpr uint32_t kHdrWriteByte = 0b1011'0010;
constexpr uint32_t kHdrWriteWord = 0b1001'0010;
constexpr uint32_t kHdrReadBytes = 0b1010'1000;
constexpr uint32_t kHdrReadWords = 0b1000'1000;
constexpr uint32_t kSizeWord = 0b0000'1000;  // bits 8-15: bit 12 set for 32-bit data

constexpr uint8_t kByteWriteLead0 = 0x4D;  // bits 0-7 of the byte write, as a byte

// The head written in shifting order, read as a byte (bit 0 shifted first).
constexpr uint8_t AsShiftedByte(uint32_t head) {
    uint8_t byte = 0;
    for (int i = 0; i < 8; ++i) {
        byte |= uint8_t(((head >> (7 - i)) & 1u) << i);
    }
    return byte;
}
static_assert(AsShiftedByte(kHdrWriteByte) == kByteWriteLead0,
              "the byte write's lead byte is its head");
constexpr uint32_t kByteWriteBits = 69;
constexpr uint32_t kWordWriteBits = 117;
constexpr uint32_t kRegisterWriteBits = 51;

// Block-read replies: element k at TDO bit start + stride * k.
constexpr uint32_t kByteReplyStart = 63;
constexpr uint32_t kByteStride = 10;
constexpr uint32_t kWordReplyStart = 87;
constexpr uint32_t kWordStride = 34;

uint32_t ByteReadBits(uint32_t n) {
    return 10 * n + 61;
}
uint32_t WordReadBits(uint32_t n) {
    return 34 * n + 85;
}

// The bus-frame head shared by the word write and the block reads:
//   bit 0      8         16               48      52
//       [hdr]  [flags]   [address 31..0]  [N 3..0] ...
void PutBusHead(uint8_t* f, uint32_t header, uint32_t flags, uint32_t address, uint32_t count) {
    PutField(f, 0, 8, header);
    PutField(f, 8, 8, flags);
    PutField(f, 16, 32, address);
    PutField(f, 48, 4, count);
}

}  // namespace

CJtag_v1::CJtag_v1(ProbeLibrary& library)
    : CWexelDriver(library),
      writeScratch_(kMaxScanBytes, 0),
      readBuffer_(kMaxScanBytes, 0),
      slots_(
          {kV1RegBreakAddress0, kV1RegBreakMasks0to3, kV1RegBreakMasks4to7, kV1RegBreakKinds},
          [this](uint32_t index, uint32_t* value) { return ReadOne(index, value); },
          [this](uint32_t index, uint32_t value) { return WriteDebugRegister(index, value); }) {
    instructionBits = 4;
    std::fill(scanBuffer.begin(), scanBuffer.end(), uint8_t{0});
    scanBuffer[0] = kByteWriteLead0;
}

// ---- commands ------------------------------------------------------------------

ProbeStatus CJtag_v1::FlushWrites() {
    lastStatus = library.Flush(handle);
    return lastStatus;
}

bool CJtag_v1::Command(uint8_t code, uint32_t bits, bool report) {
    writeScratch_[0] = code;  // one byte, least significant bit first
    lastStatus =
        library.Scan(handle, kDataRegister, bits, writeScratch_.data(), 1, kEndRunTestIdle);
    if (lastStatus == kProbeOk) {
        FlushWrites();
    }
    if (lastStatus == kProbeOk) {
        return true;
    }
    if (report) {
        ReportStatusError(lastStatus);
    }
    return false;
}

bool CJtag_v1::SelectDebugPort() {
    writeScratch_[0] = kSelectDebugPortInstruction;
    lastStatus =
        library.Scan(handle, kInstructionRegister, 4, writeScratch_.data(), 1, kEndRunTestIdle);
    return lastStatus == kProbeOk && FlushWrites() == kProbeOk;
}

bool CJtag_v1::EnterDebug() {
    return Command(kCmdEnterDebug, kShortCommandBits, false) &&
           WriteDebugRegister(kV1RegDebugEnable, kDebugEnableValue);
}
bool CJtag_v1::ExitDebug() {
    return Command(kCmdExitDebug, kShortCommandBits, false);
}
bool CJtag_v1::HaltCore() {
    return Command(kCmdHaltCore, kLongCommandBits, false);
}
bool CJtag_v1::ResumeCore() {
    return Command(kCmdResumeCore, kLongCommandBits, true);
}
bool CJtag_v1::StepCore() {
    return Command(kCmdStepCore, kLongCommandBits, true);
}

// ---- debug-unit registers --------------------------------------------------------

// A write-read scan into readBuffer_; a failing status is reported.
bool CJtag_v1::Exchange(const uint8_t* tdi, uint32_t bits) {
    bytesReturned = 0;
    frame::Clear(readBuffer_.data(), bits);
    lastStatus = library.WriteReadScan(handle, kDataRegister, bits, tdi, frame::Bytes(bits),
                                       readBuffer_.data(), &bytesReturned, kEndRunTestIdle);
    if (lastStatus != kProbeOk) {
        ReportStatusError(lastStatus);
        return false;
    }
    return true;
}

// Register read, N registers (32N + 19 bits):
//   bit 0      5              13        17           32N+18
//       11100  [index 7..0]   [N 3..0]  0 ... 0      1
//   TDO: register k in bits 18 + 32k .. 49 + 32k, MSB first.
bool CJtag_v1::ReadDebugRegisters(uint32_t first, uint32_t count, uint32_t* out) {
    // The index field has 8 bits: a larger number would wrap onto another
    // register, so it is refused without a scan, as is a count above 15.
    if (count > kV1MaxBlockElements || uint64_t(first) + count > 256) {
        return false;
    }
    uint8_t* f = writeScratch_.data();
    const uint32_t bits = BuildRegisterRead(f, first, count);
    if (!Exchange(f, bits)) {
        return false;
    }
    for (uint32_t k = 0; k < count; ++k) {
        out[k] = frame::GetField(readBuffer_.data(), 18 + 32 * k, 32);
    }
    return true;
}

bool CJtag_v1::ReadDebugRegistersChunked(uint32_t first, uint32_t* out, uint32_t count) {
    if (count <= kV1MaxBlockElements) {
        return ReadDebugRegisters(first, count, out);
    }
    return ForEachChunk(count, kV1MaxBlockElements, [&](uint32_t done, uint32_t n) {
        return ReadDebugRegisters(first + done, n, out + done);
    });
}

// Register write (51 bits; the reply is ignored):
//   bit 0      5              13     17               49  50
//       11101  [index 7..0]   0001   [value 31..0]    0   1
bool CJtag_v1::WriteDebugRegister(uint32_t index, uint32_t value) {
    if (index > 255) {
        return false;  // would wrap onto another register
    }
    uint8_t* f = writeScratch_.data();
    return Exchange(f, BuildRegisterWrite(f, index, value));
}

uint32_t CJtag_v1::BuildRegisterRead(uint8_t* f, uint32_t first, uint32_t count) {
    const uint32_t bits = 32 * count + 19;
    frame::Clear(f, bits);
    PutField(f, 0, 5, kHdrRegisterRead);
    PutField(f, 5, 8, first);
    PutField(f, 13, 4, count);
    SetBit(f, bits - 1);
    return bits;
}

uint32_t CJtag_v1::BuildRegisterWrite(uint8_t* f, uint32_t index, uint32_t value) {
    frame::Clear(f, kRegisterWriteBits);
    PutField(f, 0, 5, kHdrRegisterWrite);
    PutField(f, 5, 8, index);
    PutField(f, 13, 4, 1);
    PutField(f, 17, 32, value);
    SetBit(f, 50);
    return kRegisterWriteBits;
}

// ---- block reads -------------------------------------------------------------------

// Byte block read, N bytes (10N + 61 bits):
//   bit 0          8          16               48        52          10N+60
//       10101000   00000000   [address 31..0]  [N 3..0]  0 ... 0     1
//   TDO: byte k in bits 63 + 10k .. 70 + 10k, MSB first.
// Word block read, N words (34N + 85 bits):
//   bit 0          8          16               48        52          34N+84
//       10001000   00001000   [address 31..0]  [N 3..0]  0 ... 0     1
//   TDO: word k in bits 87 + 34k .. 118 + 34k, MSB first.
// No acknowledgement bits: what the chip shifts out is taken as it is.
bool CJtag_v1::BlockRead(bool words, uint32_t address, uint32_t count, uint32_t* out) {
    if (count == 0 || count > kV1MaxBlockElements) {
        return false;
    }
    const uint32_t bits = words ? WordReadBits(count) : ByteReadBits(count);
    uint8_t* f = writeScratch_.data();
    frame::Clear(f, bits);
    PutBusHead(f, words ? kHdrReadWords : kHdrReadBytes, words ? kSizeWord : 0, address, count);
    SetBit(f, bits - 1);
    bytesReturned = 0;
    frame::Clear(readBuffer_.data(), bits);
    lastStatus = library.WriteReadScan(handle, kDataRegister, bits, f, frame::Bytes(bits),
                                       readBuffer_.data(), &bytesReturned, kEndRunTestIdle);
    if (lastStatus != kProbeOk) {
        OutText("jtag write error\n");
        return false;
    }
    const uint32_t start = words ? kWordReplyStart : kByteReplyStart;
    const uint32_t stride = words ? kWordStride : kByteStride;
    for (uint32_t k = 0; k < count; ++k) {
        out[k] = frame::GetField(readBuffer_.data(), start + stride * k, words ? 32 : 8);
    }
    return true;
}

bool CJtag_v1::FastReadBytes(uint32_t address, uint8_t* out, uint32_t count) {
    if (!BlockRead(false, address, count, blockWords_)) {
        return false;
    }
    for (uint32_t k = 0; k < count; ++k) {
        out[k] = uint8_t(blockWords_[k]);
    }
    return true;
}

bool CJtag_v1::FastReadWords(uint32_t address, uint32_t* out, uint32_t count) {
    return BlockRead(true, address, count, out);
}

// The chunks of a long block read are independent: their frames are queued
// as write-read scans, as many as one run can answer, and taken out in order
// as BlockRead does. A library failure prints "jtag write error", as there.
bool CJtag_v1::PipelinedBlockRead(bool words, uint32_t address, uint32_t count, uint8_t* bytes,
                                  uint32_t* words32) {
    const uint32_t chunks = (count + kV1MaxBlockElements - 1) / kV1MaxBlockElements;
    const uint32_t maxBits =
        words ? WordReadBits(kV1MaxBlockElements) : ByteReadBits(kV1MaxBlockElements);
    const uint32_t perRun = kMaxScanBytes / frame::Bytes(maxBits);
    const uint32_t start = words ? kWordReplyStart : kByteReplyStart;
    const uint32_t stride = words ? kWordStride : kByteStride;
    auto length = [&](uint32_t i) {
        return std::min(kV1MaxBlockElements, count - i * kV1MaxBlockElements);
    };
    auto frameBits = [&](uint32_t n) { return words ? WordReadBits(n) : ByteReadBits(n); };
    auto failed = [&] {
        OutText("jtag write error\n");
        return false;
    };
    uint32_t offset = 0;
    return PipelineItems(
        chunks, perRun,
        [&](uint32_t i) {
            const uint32_t n = length(i);
            const uint32_t bits = frameBits(n);
            uint8_t* f = writeScratch_.data();
            frame::Clear(f, bits);
            PutBusHead(f, words ? kHdrReadWords : kHdrReadBytes, words ? kSizeWord : 0,
                       address + i * kV1MaxBlockElements * (words ? 4 : 1), n);
            SetBit(f, bits - 1);
            lastStatus = library.QueueWriteReadScan(handle, kDataRegister, bits, f,
                                                    frame::Bytes(bits), kEndRunTestIdle);
            return lastStatus == kProbeOk || failed();
        },
        [&] {
            offset = 0;
            return RunQueue() == kProbeOk || failed();
        },
        [&] { RunQueue(); },
        [&](uint32_t i) {
            const uint32_t n = length(i);
            const uint8_t* tdo = readBuffer_.data() + offset;
            offset += frame::Bytes(frameBits(n));
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t at = i * kV1MaxBlockElements + k;
                const uint32_t v = frame::GetField(tdo, start + stride * k, words ? 32 : 8);
                if (words) {
                    words32[at] = v;
                } else {
                    bytes[at] = uint8_t(v);
                }
            }
            return true;
        });
}

bool CJtag_v1::ReadBytesChunked(uint32_t address, uint8_t* out, uint32_t count) {
    if (pipelineReads && count > kV1MaxBlockElements) {
        return PipelinedBlockRead(false, address, count, out, nullptr);
    }
    return ForEachChunk(count, kV1MaxBlockElements, [&](uint32_t done, uint32_t n) {
        return FastReadBytes(address + done, out + done, n);
    });
}

bool CJtag_v1::ReadWordsChunked(uint32_t address, uint32_t* out, uint32_t count) {
    if (pipelineReads && count > kV1MaxBlockElements) {
        return PipelinedBlockRead(true, address, count, nullptr, out);
    }
    return ForEachChunk(count, kV1MaxBlockElements, [&](uint32_t done, uint32_t n) {
        return FastReadWords(address + 4 * done, out + done, n);
    });
}

uint8_t CJtag_v1::OneByteReadData(const uint8_t* reply) {
    return uint8_t(frame::GetField(reply, kByteReplyStart, 8));
}

// ---- writes ------------------------------------------------------------------------

// Byte write (69 bits, 9 bytes):
//   bit 0          8          16               48     52            60          68
//       10110010   00000000   [address 31..0]  0000   [byte 7..0]   00000000    1
// Bits 0-15 are the bytes 0x4D 0x00 that stay in scanBuffer[0..1]; only bytes
// 2 to 8 are rebuilt here.
uint32_t CJtag_v1::BuildByteWrite(uint32_t address, uint8_t value) {
    uint8_t* f = scanBuffer.data();
    std::memset(f + 2, 0, frame::Bytes(kByteWriteBits) - 2);
    PutField(f, 16, 32, address);
    PutField(f, 52, 8, value);
    SetBit(f, kByteWriteBits - 1);
    return kByteWriteBits;
}

// "Status Code(%u) - " and the library's text; the error pin stays as it is.
// The shell shows it with the failing command.
void CJtag_v1::RecordWriteError(ProbeStatus status) {
    FormatStatus("", status, libraryText, sizeof libraryText, errorText, sizeof errorText);
    NoteProbeFailure(errorText);
}

bool CJtag_v1::SendByteWrite(uint32_t address, uint8_t value) {
    uint32_t bits = BuildByteWrite(address, value);
    lastStatus = library.Scan(handle, kDataRegister, bits, scanBuffer.data(), frame::Bytes(bits),
                              kEndRunTestIdle);
    if (lastStatus != kProbeOk) {
        RecordWriteError(lastStatus);
        return false;
    }
    return true;
}

bool CJtag_v1::FinishByteWrites(bool ok) {
    const ProbeStatus status = FlushWrites();
    if (!ok) {
        return false;
    }
    if (status != kProbeOk) {
        RecordWriteError(status);
        return false;
    }
    return true;
}

bool CJtag_v1::FastWriteByte(uint32_t address, uint8_t value) {
    return FinishByteWrites(SendByteWrite(address, value));
}

bool CJtag_v1::FastWriteBytes(uint32_t address, const uint8_t* data, uint32_t count) {
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) {
        ok = SendByteWrite(address + i, data[i]);
    }
    return FinishByteWrites(ok);
}

bool CJtag_v1::QueueFastWriteByte(uint32_t address, uint8_t value) {
    uint32_t bits = BuildByteWrite(address, value);
    lastStatus = library.QueueScan(handle, kDataRegister, bits, scanBuffer.data(),
                                   frame::Bytes(bits), kEndRunTestIdle);
    if (lastStatus != kProbeOk) {
        RecordWriteError(lastStatus);
        return false;
    }
    return true;
}

// Word write (117 bits, 15 bytes):
//   bit 0          8          16               48     52               84          116
//       10010010   00001000   [address 31..0]  0000   [value 31..0]    0 ... 0     1
bool CJtag_v1::SendWordWrite(uint32_t address, uint32_t value) {
    uint8_t* f = writeScratch_.data();
    frame::Clear(f, kWordWriteBits);
    PutBusHead(f, kHdrWriteWord, kSizeWord, address, 0);
    PutField(f, 52, 32, value);
    SetBit(f, kWordWriteBits - 1);
    lastStatus = library.Scan(handle, kDataRegister, kWordWriteBits, f,
                              frame::Bytes(kWordWriteBits), kEndRunTestIdle);
    return lastStatus == kProbeOk;
}

bool CJtag_v1::FastWriteWord(uint32_t address, uint32_t value) {
    return SendWordWrite(address, value) && FlushWrites() == kProbeOk;
}

bool CJtag_v1::FastWriteWords(uint32_t address, const uint32_t* data, uint32_t count) {
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) {
        ok = SendWordWrite(address + 4 * i, data[i]);
    }
    const ProbeStatus status = FlushWrites();
    return ok && status == kProbeOk;
}

// ---- queued reads ------------------------------------------------------------------

// The byte block read of BlockRead, queued as a write-read scan; its reply
// comes back from RunQueue padded to whole bytes.
bool CJtag_v1::QueueFastReadBytes(uint32_t count, uint32_t address) {
    if (count == 0 || count > kV1MaxBlockElements) {
        return false;
    }
    const uint32_t bits = ByteReadBits(count);
    uint8_t* f = writeScratch_.data();
    frame::Clear(f, bits);
    PutBusHead(f, kHdrReadBytes, 0, address, count);
    SetBit(f, bits - 1);
    lastStatus = library.QueueWriteReadScan(handle, kDataRegister, bits, f, frame::Bytes(bits),
                                            kEndRunTestIdle);
    if (lastStatus != kProbeOk) {
        RecordStatusText(lastStatus);
        OutPrintf("%s\n", errorText);
        return false;
    }
    return true;
}

bool CJtag_v1::QueueFastReadByte(uint32_t address) {
    return QueueFastReadBytes(1, address);
}

ProbeStatus CJtag_v1::RunQueue() {
    // Zeroed first: a failed run must not leave an earlier scan's reply to be
    // taken for this one's.
    std::fill(readBuffer_.begin(), readBuffer_.end(), uint8_t{0});
    bytesReturned = 0;
    lastStatus = library.RunQueue(handle, readBuffer_.data(), &bytesReturned);
    // A run of writes only may wait in the library's output buffer: it has
    // gone out when this returns, as every run's callers expect.
    if (lastStatus == kProbeOk) {
        FlushWrites();
    }
    return lastStatus;
}
