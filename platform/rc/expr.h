// velmora-rc: numeric expressions of the script and of #if.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tokens.h"

namespace velmora_rc {

// Reads one expression starting at tokens[pos] and leaves pos after it. Values are
// those of 32-bit numbers (signed or unsigned); anything larger is an error. In a
// #if (preprocessor), names that are not macros count as 0; elsewhere they are an
// error. MAKELANGID(primary, sub) is understood in both.
std::int64_t EvaluateExpression(const std::vector<Token>& tokens, std::size_t& pos, bool preprocessor);

// The same, but stops before a top-level '|' (and '||'): one term of a style
// expression, where '|' and NOT combine terms.
std::int64_t EvaluateStyleTerm(const std::vector<Token>& tokens, std::size_t& pos);

}  // namespace velmora_rc
