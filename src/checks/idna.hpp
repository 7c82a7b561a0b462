#pragma once

// Domain-name conversion to ASCII (UTS-46 ToASCII) through ICU, with the
// options the URL Standard uses for its lenient "domain to ASCII":
// CheckHyphens=false, CheckBidi=true, CheckJoiners=true,
// UseSTD3ASCIIRules=false, nontransitional processing, VerifyDnsLength=false.

#include <string>
#include <string_view>

namespace orvel {

// Converts the UTF-8 domain `domain` to its ASCII form in `out`. Returns
// false when UTS-46 reports an error other than the DNS-length and hyphen
// errors that these options switch off, or when ICU fails. Ill-formed UTF-8
// is an error (it would become U+FFFD, which IDNA disallows). An empty
// result is returned as success with `out` empty; callers decide about it.
// Running out of memory throws std::bad_alloc instead of giving a verdict.
bool uts46_to_ascii(std::string_view domain, std::string& out);

// Creates the process's converter now if it does not exist yet. Creating it
// loads ICU's normalisation data, for which ICU reads ICU_DATA from the
// environment once: a caller that cannot let worker threads read the
// environment calls this first where it can. Throws like the first
// conversion would (out of memory, ICU data missing).
void prepare_uts46();

}  // namespace orvel
