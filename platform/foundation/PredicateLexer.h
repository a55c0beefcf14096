#pragma once
// The tokens of the predicate format language, for the parser.
#include <string>
#include <vector>

#include "foundation/Value.h"

namespace ns::predicate {

// Thrown by the lexer and the parser; predicateWithFormat turns it into an error.
struct ParseFailure {
    std::string reason;
};

enum class Tok { End, LParen, RParen, LBrace, RBrace, LBracket, RBracket, Comma, Dot, Op, Ident, String, Number,
                 Format, Variable };

struct Token {
    Tok type = Tok::End;
    std::string text; // operator, identifier, string, format conversion, variable name
    bool escaped = false;
    Value number;
    std::size_t pos = 0;
};

std::vector<Token> tokenize(const std::string& format);
// Keywords are ASCII and case-insensitive.
bool equalsIgnoringCase(const std::string& a, const char* b);

} // namespace ns::predicate
