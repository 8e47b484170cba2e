// Whether the caller may have a file: the first entry of the access list that fits the file
// decides, by security level and an optional password.
#pragma once

#include <cstdint>
#include <string_view>

namespace kit::files {

inline constexpr std::uint16_t site_access_list = 701;

bool check_access(std::string_view requested_file, std::string_view list_name);
bool password_check(std::string_view shown_name, std::uint16_t required_security,
                    std::string_view password, std::string_view refusal_text);

}  // namespace kit::files
