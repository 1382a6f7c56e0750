// The OEM code page of the host: CP437 by default, converted through iconv.
// Engine strings are UTF-8 ("ANSI" on this host); OEM strings are single bytes.
#pragma once

#include <string>
#include <string_view>

namespace qp::platform {

// The iconv name of the OEM code page ("CP437" unless changed).
std::string OemCodePage();
void SetOemCodePage(const std::string& name);

// False when the text cannot be converted (then `out` is left empty).
// True when every byte is ASCII.
bool IsPlainAscii(std::string_view s);
// True for well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool IsValidUtf8(std::string_view s);

bool Utf8ToOem(std::string_view utf8, std::string& out);
bool OemToUtf8(std::string_view oem, std::string& out);

// True when UTF-8 -> OEM -> UTF-8 gives the same bytes; a failed conversion counts as
// not surviving.
bool SurvivesOemRoundTrip(std::string_view utf8);

}  // namespace qp::platform
