// Code page 437 as Unicode: the glyphs of the PC's character set, control codes included (1 is a
// smiling face, 18h an up arrow). The local screen draws them; a caller's line that speaks UTF-8
// sends the characters 20h-FFh as them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

char32_t cp437_to_unicode(std::uint8_t character);
// The way back for typed text: the character 80h-FFh drawn as the glyph, or -1 when there is
// none. The glyphs of the control codes have none: typed, they would act as control keys.
int cp437_upper_from_unicode(char32_t glyph);
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace platform
