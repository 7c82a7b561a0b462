// The JSON documents stored in the module. The build turns each file of
// src/notice/data/ into a source holding its bytes; `*_size` is the number of
// bytes, with no terminating NUL counted.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvel::embedded {

extern const char notice_metadata_json[];
extern const std::size_t notice_metadata_json_size;
extern const char spec_compliance_json[];
extern const std::size_t spec_compliance_json_size;

}  // namespace orvel::embedded
