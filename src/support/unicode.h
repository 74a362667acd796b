#pragma once

#include <string_view>

namespace qv::support {

// Whether a code point has the Unicode White_Space property (25 code points;
// GLib's g_unichar_isspace differs on U+000B and U+0085).
bool is_white_space(char32_t c);

// The text without White_Space characters at either end. Text that is not valid
// UTF-8 is trimmed only up to its first broken sequence.
std::string_view trim_white_space(std::string_view utf8);

// True when nothing is left after trimming.
bool is_blank(std::string_view utf8);

}  // namespace qv::support
