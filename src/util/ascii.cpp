/*
 * Builds a copy of a text with A-Z folded to a-z, byte by byte.
 */
#include "util/ascii.hpp"

namespace orvel {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace orvel
