// Every command handler of the table but gdbserver (src/gdb/gdb_command.h),
// grouped by family. Each family is one file in this folder: session_commands
// (with probe_commands), memory_commands, flash_commands, load_commands,
// processor_commands, memtest_command and system_commands.
#pragma once

// Connection, script and program commands.
bool CmdTarget(int argc, char** argv);
bool CmdTargetList(int argc, char** argv);
bool CmdVersion(int argc, char** argv);
bool CmdJtagSpeed(int argc, char** argv);
bool CmdSleepMs(int argc, char** argv);
bool CmdRunScript(int argc, char** argv);
bool CmdExit(int argc, char** argv);
// The attached Wexel probes, as `target` finds them (probe_commands.cpp).
bool CmdProbes(int argc, char** argv);

// The JTAG chain (chain_commands.cpp, svf_command.cpp).
bool CmdScanChain(int argc, char** argv);
bool CmdChain(int argc, char** argv);
bool CmdSvf(int argc, char** argv);

// Memory access.
bool CmdReadb(int argc, char** argv);
bool CmdReads(int argc, char** argv);
bool CmdReadw(int argc, char** argv);
bool CmdWriteb(int argc, char** argv);
bool CmdWrites(int argc, char** argv);
bool CmdWritew(int argc, char** argv);
bool CmdFileWrite(int argc, char** argv);
bool CmdFileRead(int argc, char** argv);

// Flash.
bool CmdFlashInit(int argc, char** argv);
bool CmdFlashFileWrite(int argc, char** argv);
bool CmdFlashFileRead(int argc, char** argv);
bool CmdFlashEraseAll(int argc, char** argv);
bool CmdFlashErase(int argc, char** argv);
// The flash part FlashInit found: name, maker, ID, sizes, bus window and
// where its row came from.
bool CmdFlashInfo(int argc, char** argv);

// Image files (ELF, Intel HEX, S-record, raw) into flash and memory.
bool CmdLoad(int argc, char** argv);
bool CmdVerify(int argc, char** argv);

// Processor debug.
bool CmdProcSi(int argc, char** argv);
bool CmdProcStop(int argc, char** argv);
bool CmdProcResume(int argc, char** argv);
bool CmdProcReadb(int argc, char** argv);
bool CmdProcReads(int argc, char** argv);
bool CmdProcReadw(int argc, char** argv);
bool CmdProcWriteb(int argc, char** argv);
bool CmdProcWrites(int argc, char** argv);
bool CmdProcWritew(int argc, char** argv);
bool CmdProcReadAllRegs(int argc, char** argv);
bool CmdProcReadReg(int argc, char** argv);
bool CmdProcWriteReg(int argc, char** argv);
bool CmdProcIBreak(int argc, char** argv);
bool CmdProcDBreak(int argc, char** argv);

// Memory test.
bool CmdMemTest(int argc, char** argv);

// Reset, run-at and system init.
bool CmdReset(int argc, char** argv);
bool CmdRunAt(int argc, char** argv);
bool CmdSystemInit(int argc, char** argv);

// The firmware's log channel, read while the processor runs (log_command.cpp).
bool CmdLog(int argc, char** argv);
