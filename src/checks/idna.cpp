#include "checks/idna.hpp"

#include <unicode/uidna.h>

#include <array>
#include <new>
#include <stdexcept>

namespace orvel {
namespace {

// One converter per process, created on first use. ICU documents UIDNA
// instances as immutable and safe for concurrent use, so all threads share it.
const UIDNA* uts46_converter() {
  static const UIDNA* const converter = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(
        UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
    if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
    if (U_FAILURE(status) || idna == nullptr) {
      throw std::runtime_error(std::string("cannot create the UTS-46 converter: ") +
                               u_errorName(status));
    }
    return idna;
  }();
  return converter;
}

// Errors that the URL Standard's options switch off: DNS length checks and
// hyphen checks.
constexpr uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

}  // namespace

void prepare_uts46() { (void)uts46_converter(); }

bool uts46_to_ascii(std::string_view domain, std::string& out) {
  out.clear();
  if (domain.size() > static_cast<std::size_t>(INT32_MAX / 2)) return false;
  const UIDNA* idna = uts46_converter();
  const auto length = static_cast<int32_t>(domain.size());

  std::array<char, 256> stack_buffer;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  int32_t written = uidna_nameToASCII_UTF8(idna, domain.data(), length, stack_buffer.data(),
                                           static_cast<int32_t>(stack_buffer.size()), &info,
                                           &status);
  // Running out of memory is not a verdict on the domain: it propagates.
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<std::size_t>(written));
    info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    written = uidna_nameToASCII_UTF8(idna, domain.data(), length, out.data(),
                                     static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) {
      out.clear();
      return false;
    }
    out.resize(static_cast<std::size_t>(written));
    return true;
  }
  if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return false;
  out.assign(stack_buffer.data(), static_cast<std::size_t>(written));
  return true;
}

}  // namespace orvel
