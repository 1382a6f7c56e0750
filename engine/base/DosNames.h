// Names of the DOS-era archive formats (LHA, BH): stored in the writer's code page, which for
// DOS writers is the OEM code page and for others mostly UTF-8.
#pragma once

#include <string>

// True when every byte of Text is below 0x80.
bool IsPlainAscii(const std::string& Text);

// A stored name as this host spells it: as it is when the bytes are valid UTF-8 and the
// writer was not a DOS system, CP437 otherwise.
std::string DosEraNameToUtf8(const std::string& Stored, bool DosHost);
