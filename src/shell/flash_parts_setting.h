// WEXEL_FLASH_PARTS=FILE: a file of extra SPI flash parts, read once at
// start-up, before any target or simulated board looks a part up.
#pragma once

#include <string>
#include <vector>

// Reads and installs the file's rows (file null or empty: none). False and a
// one-line err naming the file and the fault (with its line number) when
// the file cannot be read, is not a regular file or holds a bad row; notes
// get one line for each row that is read but not used.
bool LoadFlashPartsFile(const char* file, std::vector<std::string>* notes, std::string* err);
