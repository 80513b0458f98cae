// Second-generation debug port: commands, debug-unit register frames and
// bus-access frames. Frame bit numbering and field order: see frame_bits.h.
// In the drawings below a run of 0/1 is a fixed bit pattern in shifting order
// (leftmost bit shifted first) and [name hi..lo] a field sent MSB first.
#include "jtag/jtag_v2.h"

#include <algorithm>
#include <cstdio>

#include "base/failure_note.h"
#include "base/output.h"
#include "jtag/chunks.h"
#include "jtag/frame_bits.h"

using frame::PutField;

namespace {

// Instruction that selects the debug port.
constexpr uint8_t kSelectDebugPortInstruction = 0x99;

// 8-bit data-register commands.
constexpr uint8_t kCmdEnterDebug = 0x00;
constexpr uint8_t kCmdResetCore = 0x01;
constexpr uint8_t kCmdStepCore = 0x05;
constexpr uint8_t kCmdHaltCore = 0x09;
constexpr uint8_t kCmdResumeCore = 0x19;
constexpr uint8_t kCmdExitDebugGen2 = 0x18;

// Frame headers: bits 0-7 in shifting order.
constexpr uint32_t kHdrRegisterRead = 0b1110'0000;
constexpr uint32_t kHdrRegisterWrite = 0b1110'1000;
constexpr uint32_t kHdrWriteByte = 0b1011'0010;
constexpr uint32_t kHdrWriteWord = 0b1001'0010;  // also the block write
constexpr uint32_t kHdrReadBytes = 0b1010'1000;
constexpr uint32_t kHdrReadWords = 0b1000'1000;
// The half-word frames (write 0b1010'0010, block read 0b1001'1000) carry only
// 8 data bits per element and step by bytes, so half-words travel as pairs of
// byte frames instead and these two headers are never sent.

// Bits 8-15 of the bus frames.
constexpr uint32_t kSizeWord = 0b0000'1000;   // bit 12: 32-bit data
constexpr uint32_t kBlockFlag = 0b0000'0001;  // bit 15: block frame

// Block-read TDO: element k starts at bit 96 + stride * k; the last element's
// acknowledgement is bits 94 (must be 0) and 95 (must be 1) before it.
constexpr uint32_t kReplyStart = 96;
constexpr uint32_t kStrideByte = 16;
constexpr uint32_t kStrideWord = 40;

uint32_t ReadBlockBits(uint32_t count, uint32_t stride) {
    return stride * count + 88;
}

// The bus-frame head shared by writes and block reads:
//   bit 0        8          16               48   52       56
//       [header] [flags]    [address 31..0]  0000 [N-1]    ...
void PutBusHead(uint8_t* f, uint32_t header, uint32_t flags, uint32_t address,
                uint32_t countField) {
    PutField(f, 0, 8, header);
    PutField(f, 8, 8, flags);
    PutField(f, 16, 32, address);
    PutField(f, 52, 4, countField);
}

// True when the acknowledgement before the last of n elements says the bus
// answered (bit 94 + s*k clear, bit 95 + s*k set). Otherwise the note names
// the range the frame read and the two bits as they came.
bool LastElementAcknowledged(const uint8_t* tdo, bool words, uint32_t address, uint32_t n) {
    const uint32_t start = kReplyStart + (words ? kStrideWord : kStrideByte) * (n - 1);
    const bool first = frame::GetBit(tdo, start - 2);
    const bool second = frame::GetBit(tdo, start - 1);
    if (!first && second) {
        return true;
    }
    const uint32_t width = words ? 4 : 1;
    const uint32_t end = address + n * width - 1;
    char text[160];
    std::snprintf(text, sizeof text,
                  "Error : the bus refused the %s read of 0x%08x-0x%08x (acknowledgement %d,%d; "
                  "a good read answers 0,1)",
                  words ? "word" : "byte", address, end, int(first), int(second));
    // The answer as a number: the two bits as they came off TDO, the first
    // the low bit (a good read answers 2).
    NoteProbeFailure(text, {{"address", address},
                            {"end", end},
                            {"access", "read"},
                            {"width", width},
                            {"answer", unsigned(first) | unsigned(second) << 1},
                            {"path", "debug_port"}});
    return false;
}

}  // namespace

CJtag_v2::CJtag_v2(ProbeLibrary& library) : CJtag_v2(library, kCmdExitDebugGen2) {}

CJtag_v2::CJtag_v2(ProbeLibrary& library, uint8_t exitCode)
    : CWexelDriver(library),
      exitDebugCode(exitCode),
      writeScratch_(kMaxScanBytes, 0),
      readBuffer_(kMaxScanBytes, 0),
      slots_(
          {kRegBreakAddress0, kRegBreakMasks0to3, kRegBreakMasks4to7, kRegBreakKinds},
          [this](uint32_t index, uint32_t* value) { return ReadDebugRegisters(index, 1, value); },
          [this](uint32_t index, uint32_t value) { return WriteDebugRegister(index, value); }) {}

// ---- scans -------------------------------------------------------------------

bool CJtag_v2::CheckStatus(ProbeStatus status) {
    lastStatus = status;
    if (status != kProbeOk) {
        ReportStatusError(status);
        return false;
    }
    return true;
}

bool CJtag_v2::FlushWrites() {
    return CheckStatus(library.Flush(handle));
}

bool CJtag_v2::Finish(bool ok) {
    const ProbeStatus status = library.Flush(handle);
    if (!ok) {
        return false;  // the first failure's report stands
    }
    return CheckStatus(status);
}

bool CJtag_v2::QueueFrame(const uint8_t* tdi, uint32_t bits, bool read) {
    const ProbeStatus status = read
                                   ? library.QueueWriteReadScan(handle, kDataRegister, bits, tdi,
                                                                frame::Bytes(bits), kEndRunTestIdle)
                                   : library.QueueScan(handle, kDataRegister, bits, tdi,
                                                       frame::Bytes(bits), kEndRunTestIdle);
    return CheckStatus(status);
}

bool CJtag_v2::RunReadQueue() {
    bytesReturned = 0;
    std::fill(readBuffer_.begin(), readBuffer_.end(), uint8_t{0});
    return CheckStatus(library.RunQueue(handle, readBuffer_.data(), &bytesReturned));
}

void CJtag_v2::DiscardQueue() {
    uint32_t ignored = 0;
    library.RunQueue(handle, readBuffer_.data(), &ignored);
}

bool CJtag_v2::Send(const uint8_t* tdi, uint32_t bits) {
    return CheckStatus(
        library.Scan(handle, kDataRegister, bits, tdi, frame::Bytes(bits), kEndRunTestIdle));
}

bool CJtag_v2::Exchange(const uint8_t* tdi, uint32_t bits) {
    bytesReturned = 0;
    frame::Clear(readBuffer_.data(), bits);
    return CheckStatus(library.WriteReadScan(handle, kDataRegister, bits, tdi, frame::Bytes(bits),
                                             readBuffer_.data(), &bytesReturned, kEndRunTestIdle));
}

bool CJtag_v2::SendCommand(uint8_t code) {
    writeScratch_[0] = code;  // one byte, least significant bit first
    return Finish(Send(writeScratch_.data(), 8));
}

bool CJtag_v2::SelectDebugPort() {
    writeScratch_[0] = kSelectDebugPortInstruction;
    return Finish(CheckStatus(
        library.Scan(handle, kInstructionRegister, 8, writeScratch_.data(), 1, kEndRunTestIdle)));
}

bool CJtag_v2::EnterDebug() {
    return SendCommand(kCmdEnterDebug);
}
bool CJtag_v2::ExitDebug() {
    return SendCommand(exitDebugCode);
}
bool CJtag_v2::ResetCore() {
    return SendCommand(kCmdResetCore);
}
bool CJtag_v2::HaltCore() {
    return SendCommand(kCmdHaltCore);
}
bool CJtag_v2::ResumeCore() {
    return SendCommand(kCmdResumeCore);
}
bool CJtag_v2::StepCore() {
    return SendCommand(kCmdStepCore);
}

bool CJtag_v2::QueueExitDebug() {
    // Own byte: the caller's frame may still be waiting in scanBuffer.
    static_assert(sizeof exitDebugCode == 1);
    return CheckStatus(
        library.QueueScan(handle, kDataRegister, 8, &exitDebugCode, 1, kEndRunTestIdle));
}

bool CJtag_v2::QueueScanBuffer(uint32_t bits) {
    return CheckStatus(library.QueueScan(handle, kDataRegister, bits, scanBuffer.data(),
                                         frame::Bytes(bits), kEndRunTestIdle));
}

bool CJtag_v2::RunQueue() {
    // The queue holds write scans only, so nothing comes back.
    bytesReturned = 0;
    return CheckStatus(library.RunQueue(handle, readBuffer_.data(), &bytesReturned));
}

// ---- debug-unit registers ------------------------------------------------------

// Register read, N registers (32N + 25 bits):
//   bit 0          8              16           24
//       11100000   [index 7..0]   [N-1 7..0]   don't care ...
//   TDO: register k in bits 25 + 32k .. 56 + 32k, MSB first.
bool CJtag_v2::ReadDebugRegisters(uint32_t first, uint32_t count, uint32_t* out) {
    // The index field has 8 bits: a larger number would wrap onto another
    // register, so it is refused without a scan.
    if (count == 0 || count > kMaxBlockElements || uint64_t(first) + count > kDebugRegisterCount) {
        return false;
    }
    uint8_t* f = writeScratch_.data();
    const uint32_t bits = BuildRegisterRead(f, first, count);
    if (!Exchange(f, bits)) {
        return false;
    }
    for (uint32_t k = 0; k < count; ++k) {
        out[k] = frame::GetField(readBuffer_.data(), 25 + 32 * k, 32);
    }
    return true;
}

uint32_t CJtag_v2::BuildRegisterRead(uint8_t* f, uint32_t first, uint32_t count) {
    const uint32_t bits = 32 * count + 25;
    frame::Clear(f, bits);
    PutField(f, 0, 8, kHdrRegisterRead);
    PutField(f, 8, 8, first);
    PutField(f, 16, 8, count - 1);
    return bits;
}

bool CJtag_v2::ReadDebugRegistersChunked(uint32_t first, uint32_t* out, uint32_t count) {
    if (count == 0) {
        return false;  // as a single register frame: a count of 0 is refused
    }
    return ForEachChunk(count, kMaxBlockElements, [&](uint32_t done, uint32_t n) {
        return ReadDebugRegisters(first + done, n, out + done);
    });
}

// Register write (57 bits; the reply is not examined):
//   bit 0          8              16         24               56
//       11101000   [index 7..0]   00000000   [value 31..0]    x
bool CJtag_v2::WriteDebugRegister(uint32_t index, uint32_t value) {
    if (index >= kDebugRegisterCount) {
        return false;  // would wrap onto another register
    }
    uint8_t* f = writeScratch_.data();
    return Exchange(f, BuildRegisterWrite(f, index, value));
}

uint32_t CJtag_v2::BuildRegisterWrite(uint8_t* f, uint32_t index, uint32_t value) {
    const uint32_t bits = 57;
    frame::Clear(f, bits);
    PutField(f, 0, 8, kHdrRegisterWrite);
    PutField(f, 8, 8, index);
    PutField(f, 24, 32, value);
    return bits;
}

bool CJtag_v2::WaitHalted() {
    for (uint32_t poll = 0; poll < kHaltPollLimit; ++poll) {
        uint32_t status = 0;
        if (!ReadDebugRegisters(kRegDebugStatus, 1, &status)) {
            return false;
        }
        if (status & kStatusHalted) {
            return true;
        }
    }
    OutLine("Processor did not halt");
    return false;
}

// ---- bus-access frames ---------------------------------------------------------

// Block read, N elements (16N + 88 bits for bytes, 40N + 88 for words):
//   bit 0          8          16               48     52          56
//       10101000   00000001   [address 31..0]  0000   [N-1 3..0]  0 ...   bytes
//       10001000   00001001   [address 31..0]  0000   [N-1 3..0]  0 ...   words
//   TDO: element k at bit 96 + s*k (s = 16 bytes, 40 words), MSB first; the
//   last element must be preceded by bit 94 = 0 and bit 95 = 1.
bool CJtag_v2::BlockRead(bool words, uint32_t address, uint32_t count, uint32_t* out) {
    if (count == 0 || count > kMaxBlockElements) {
        return false;
    }
    const uint32_t header = words ? kHdrReadWords : kHdrReadBytes;
    const uint32_t stride = words ? kStrideWord : kStrideByte;
    const uint32_t bits = ReadBlockBits(count, stride);
    uint8_t* f = scanBuffer.data();
    frame::Clear(f, bits);
    PutBusHead(f, header, (words ? kSizeWord : 0) | kBlockFlag, address, count - 1);
    if (!Exchange(f, bits)) {
        return false;
    }
    const uint8_t* tdo = readBuffer_.data();
    const uint32_t elementBits = words ? 32 : 8;
    for (uint32_t k = 0; k < count; ++k) {
        if (k == count - 1 && !LastElementAcknowledged(tdo, words, address, count)) {
            return false;
        }
        out[k] = frame::GetField(tdo, kReplyStart + stride * k, elementBits);
    }
    return true;
}

bool CJtag_v2::FastReadBytes(uint32_t address, uint8_t* out, uint32_t count) {
    if (!BlockRead(false, address, count, blockWords_)) {
        return false;
    }
    for (uint32_t k = 0; k < count; ++k) {
        out[k] = uint8_t(blockWords_[k]);
    }
    return true;
}

// Half-words are read as 2N bytes with byte block reads and put together
// little-endian: the chip's half-word block read returns only 8 bits of each.
bool CJtag_v2::FastReadHalfWords(uint32_t address, uint16_t* out, uint32_t count) {
    if (count == 0 || count > kMaxBlockElements) {
        return false;
    }
    uint8_t bytes[2 * kMaxBlockElements];
    if (!ReadBytesChunked(address, bytes, 2 * count)) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        out[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    return true;
}

bool CJtag_v2::FastReadWords(uint32_t address, uint32_t* out, uint32_t count) {
    return BlockRead(true, address, count, out);
}

// Byte write (64 bits):
//   bit 0          8          16               48         56
//       10110010   00000000   [address 31..0]  00000000   [byte 7..0]
uint32_t CJtag_v2::BuildFastWriteByteFrame(uint32_t address, uint8_t value) {
    const uint32_t bits = 64;
    uint8_t* f = scanBuffer.data();
    frame::Clear(f, bits);
    PutBusHead(f, kHdrWriteByte, 0, address, 0);
    PutField(f, 56, 8, value);
    return bits;
}

// Word write (88 bits):
//   bit 0          8          16               48         56
//       10010010   00001000   [address 31..0]  00000000   [value 31..0]
uint32_t CJtag_v2::BuildFastWriteWordFrame(uint32_t address, uint32_t value) {
    const uint32_t bits = 88;
    uint8_t* f = scanBuffer.data();
    frame::Clear(f, bits);
    PutBusHead(f, kHdrWriteWord, kSizeWord, address, 0);
    PutField(f, 56, 32, value);
    return bits;
}

bool CJtag_v2::SendByteFrames(uint32_t address, const uint8_t* data, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t bits = BuildFastWriteByteFrame(address + i, data[i]);
        if (!Send(scanBuffer.data(), bits)) {
            return false;
        }
    }
    return true;
}

bool CJtag_v2::FastWriteBytes(uint32_t address, const uint8_t* data, uint32_t count) {
    return Finish(SendByteFrames(address, data, count));
}

// Each half-word goes out as two byte frames, low byte first at 2i.
bool CJtag_v2::FastWriteHalfWords(uint32_t address, const uint16_t* data, uint32_t count) {
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) {
        const uint8_t pair[2] = {uint8_t(data[i]), uint8_t(data[i] >> 8)};
        ok = SendByteFrames(address + 2 * i, pair, 2);
    }
    return Finish(ok);
}

bool CJtag_v2::FastWriteWord(uint32_t address, uint32_t value) {
    uint32_t bits = BuildFastWriteWordFrame(address, value);
    return Finish(Send(scanBuffer.data(), bits));
}

// Block write, N words (32N + 56 bits):
//   bit 0          8          16               48     52          56
//       10010010   00001001   [address 31..0]  0000   [N-1 3..0]  [word 0] [word 1] ...
//   word k in bits 56 + 32k .. 87 + 32k, MSB first.
bool CJtag_v2::FastWriteWords(uint32_t address, const uint32_t* data, uint32_t count) {
    if (count == 0 || count > kMaxBlockElements) {
        return false;
    }
    return Finish(SendBlockWrite(address, data, count));
}

bool CJtag_v2::SendBlockWrite(uint32_t address, const uint32_t* data, uint32_t count) {
    const uint32_t bits = 32 * count + 56;
    uint8_t* f = writeScratch_.data();
    frame::Clear(f, bits);
    PutBusHead(f, kHdrWriteWord, kSizeWord | kBlockFlag, address, count - 1);
    for (uint32_t k = 0; k < count; ++k) {
        PutField(f, 56 + 32 * k, 32, data[k]);
    }
    return Send(f, bits);
}

// ---- chunked transfers ---------------------------------------------------------

// The chunks of a long block read are independent: their frames are queued
// as write-read scans, as many as one run can answer, and decoded in order
// with the checks of BlockRead. One chunk keeps the single write-read scan.
template <typename Store>
bool CJtag_v2::PipelinedBlockRead(bool words, uint32_t address, uint32_t count, bool storeBeforeAck,
                                  Store&& store) {
    const uint32_t stride = words ? kStrideWord : kStrideByte;
    const uint32_t elementBytes = words ? 4 : 1;
    const uint32_t elementBits = words ? 32 : 8;
    const uint32_t chunks = (count + kMaxBlockElements - 1) / kMaxBlockElements;
    const uint32_t perRun = kMaxScanBytes / frame::Bytes(ReadBlockBits(kMaxBlockElements, stride));
    uint32_t offset = 0;  // TDO of the next chunk to decode, within the run
    auto length = [&](uint32_t i) {
        return std::min(kMaxBlockElements, count - i * kMaxBlockElements);
    };
    return PipelineItems(
        chunks, perRun,
        [&](uint32_t i) {
            const uint32_t n = length(i);
            const uint32_t bits = ReadBlockBits(n, stride);
            uint8_t* f = writeScratch_.data();
            frame::Clear(f, bits);
            PutBusHead(f, words ? kHdrReadWords : kHdrReadBytes,
                       (words ? kSizeWord : 0) | kBlockFlag,
                       address + i * kMaxBlockElements * elementBytes, n - 1);
            return QueueFrame(f, bits, true);
        },
        [&] {
            offset = 0;
            return RunReadQueue();
        },
        [&] { DiscardQueue(); },
        [&](uint32_t i) {
            const uint32_t n = length(i);
            const uint8_t* tdo = readBuffer_.data() + offset;
            offset += frame::Bytes(ReadBlockBits(n, stride));
            const uint32_t firstElement = i * kMaxBlockElements;
            for (uint32_t k = 0; k < n; ++k) {
                if (k == n - 1 && !LastElementAcknowledged(
                                      tdo, words, address + firstElement * elementBytes, n)) {
                    return false;
                }
                if (storeBeforeAck || k == n - 1) {
                    // Bytes are stored only once the chunk is known good.
                    for (uint32_t j = storeBeforeAck ? k : 0; j <= k; ++j) {
                        store(firstElement + j,
                              frame::GetField(tdo, kReplyStart + stride * j, elementBits));
                    }
                }
            }
            return true;
        });
}

bool CJtag_v2::ReadBytesChunked(uint32_t address, uint8_t* out, uint32_t count) {
    if (pipelineReads && count > kMaxBlockElements) {
        return PipelinedBlockRead(false, address, count, false,
                                  [&](uint32_t k, uint32_t v) { out[k] = uint8_t(v); });
    }
    return ForEachChunk(count, kMaxBlockElements, [&](uint32_t done, uint32_t n) {
        return FastReadBytes(address + done, out + done, n);
    });
}

bool CJtag_v2::ReadHalfWordsChunked(uint32_t address, uint16_t* out, uint32_t count) {
    if (pipelineReads && count > kMaxBlockElements / 2) {
        // Two bytes a half-word, put together once both arrived; a failing
        // byte chunk leaves the half-word chunk it belongs to unstored, as
        // FastReadHalfWords does.
        std::vector<uint8_t> bytes(2 * size_t(count));
        uint32_t good = 0;
        const bool ok =
            PipelinedBlockRead(false, address, 2 * count, false, [&](uint32_t k, uint32_t v) {
                bytes[k] = uint8_t(v);
                good = k + 1;
            });
        const uint32_t halves = ok ? count : good / (2 * kMaxBlockElements) * kMaxBlockElements;
        for (uint32_t i = 0; i < halves; ++i) {
            out[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
        }
        return ok;
    }
    return ForEachChunk(count, kMaxBlockElements, [&](uint32_t done, uint32_t n) {
        return FastReadHalfWords(address + 2 * done, out + done, n);
    });
}

bool CJtag_v2::ReadWordsChunked(uint32_t address, uint32_t* out, uint32_t count) {
    if (pipelineReads && count > kMaxBlockElements) {
        return PipelinedBlockRead(true, address, count, true,
                                  [&](uint32_t k, uint32_t v) { out[k] = v; });
    }
    return ForEachChunk(count, kMaxBlockElements, [&](uint32_t done, uint32_t n) {
        return FastReadWords(address + 4 * done, out + done, n);
    });
}

bool CJtag_v2::WriteWordsChunked(uint32_t address, const uint32_t* data, uint32_t count) {
    return Finish(ForEachChunk(count, kMaxBlockElements, [&](uint32_t done, uint32_t n) {
        return SendBlockWrite(address + 4 * done, data + done, n);
    }));
}
