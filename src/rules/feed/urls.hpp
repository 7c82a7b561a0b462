// URL rules: URL values that do not parse, and routes or stops that repeat
// the URL of an agency or a route.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rules/rule_list.hpp"

namespace orvel {


// Tests one URL value and pushes at most one "u_r_i_syntax_error", with the
// https:// repair as fix when that makes the value parse.
void notice_u_r_i_syntax_error(std::string_view value, std::string_view file_name,
                               std::string_view field_name, std::uint64_t row,
                               NoticeContainer& notices);

// The text two URLs are matched by: trimmed, A-Z lower-cased, nothing else.
std::string url_match_key(std::string_view url);

}  // namespace orvel
