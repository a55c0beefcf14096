#pragma once
// The parser of the predicate format language: a recursive descent over the
// lexer's tokens, with a nesting limit so that no input can exhaust the stack.
#include <string>
#include <vector>

#include "foundation/Predicate.h"
#include "foundation/PredicateLexer.h"

namespace ns::predicate {

// Parentheses, NOTs, braces and CASTs nested deeper than this are refused.
inline constexpr int MaximumNesting = 100;

// Throws ParseFailure.
Ref<Predicate> parse(const std::string& format, const std::vector<Value>& args);

} // namespace ns::predicate
