#include "foundation/PredicateParser.h"

#include "foundation/Date.h"

namespace ns::predicate {
namespace {

using Expr = Predicate::Expression;

class Parser {
public:
    Parser(const std::string& format, const std::vector<Value>& args) : args_(args) {
        toks_ = tokenize(format);
    }

    Ref<Predicate> parse() {
        Ref<Predicate> p = parseOr();
        if (peek().type != Tok::End) fail("unexpected input");
        if (arg_ < args_.size()) {
            // Extra arguments are ignored, as the platform does.
        }
        return p;
    }

private:
    [[noreturn]] void fail(const std::string& why) {
        throw ParseFailure{why + " at offset " + std::to_string(peek().pos)};
    }
    const Token& peek(std::size_t ahead = 0) const {
        std::size_t i = std::min(pos_ + ahead, toks_.size() - 1);
        return toks_[i];
    }
    Token take() {
        Token t = peek();
        if (pos_ < toks_.size() - 1) ++pos_;
        return t;
    }
    bool isKeyword(const Token& t, const char* word) const {
        return t.type == Tok::Ident && !t.escaped && equalsIgnoringCase(t.text, word);
    }
    bool isOp(const Token& t, const char* op) const { return t.type == Tok::Op && t.text == op; }

    Ref<Predicate> parseOr() {
        std::vector<Ref<Predicate>> parts{parseAnd()};
        while (isOp(peek(), "||") || isKeyword(peek(), "OR")) {
            take();
            parts.push_back(parseAnd());
        }
        return parts.size() == 1 ? parts[0] : Predicate::orPredicateWithSubpredicates(std::move(parts));
    }

    Ref<Predicate> parseAnd() {
        std::vector<Ref<Predicate>> parts{parseNot()};
        while (isOp(peek(), "&&") || isKeyword(peek(), "AND")) {
            take();
            parts.push_back(parseNot());
        }
        return parts.size() == 1 ? parts[0] : Predicate::andPredicateWithSubpredicates(std::move(parts));
    }

    // Every step deeper in the grammar's recursion holds one of these.
    struct Nesting {
        explicit Nesting(Parser& p) : parser(p) {
            if (++parser.depth_ > MaximumNesting) parser.fail("nested too deeply");
        }
        ~Nesting() { --parser.depth_; }
        Parser& parser;
    };

    Ref<Predicate> parseNot() {
        Nesting nesting(*this);
        if (isOp(peek(), "!") || isKeyword(peek(), "NOT")) {
            take();
            return Predicate::notPredicateWithSubpredicate(parseNot());
        }
        return parsePrimary();
    }

    Ref<Predicate> parsePrimary() {
        if (peek().type == Tok::LParen) {
            take();
            Ref<Predicate> p = parseOr();
            if (peek().type != Tok::RParen) fail("')' expected");
            take();
            return p;
        }
        if (isKeyword(peek(), "TRUEPREDICATE")) {
            take();
            return Predicate::predicateWithValue(true);
        }
        if (isKeyword(peek(), "FALSEPREDICATE")) {
            take();
            return Predicate::predicateWithValue(false);
        }
        return parseComparison();
    }

    Ref<Predicate> parseComparison() {
        auto modifier = Predicate::DirectPredicateModifier;
        if (isKeyword(peek(), "ANY") || isKeyword(peek(), "SOME")) {
            take();
            modifier = Predicate::AnyPredicateModifier;
        } else if (isKeyword(peek(), "ALL")) {
            take();
            modifier = Predicate::AllPredicateModifier;
        } else if (isKeyword(peek(), "NONE")) {
            take();
            modifier = Predicate::NonePredicateModifier;
        }
        Expr left = parseExpression();
        bool negate = false;
        if (isKeyword(peek(), "NOT")) {
            take();
            negate = true;
        }
        Predicate::PredicateOperatorType op;
        bool notEqual = false;
        const Token& t = peek();
        if (t.type == Tok::Op) {
            if (t.text == "==" || t.text == "=") {
                op = Predicate::EqualToPredicateOperatorType;
            } else if (t.text == "!=" || t.text == "<>") {
                op = Predicate::NotEqualToPredicateOperatorType;
                notEqual = true;
            } else if (t.text == "<") {
                op = Predicate::LessThanPredicateOperatorType;
            } else if (t.text == "<=" || t.text == "=<") {
                op = Predicate::LessThanOrEqualToPredicateOperatorType;
            } else if (t.text == ">") {
                op = Predicate::GreaterThanPredicateOperatorType;
            } else if (t.text == ">=" || t.text == "=>") {
                op = Predicate::GreaterThanOrEqualToPredicateOperatorType;
            } else {
                fail("comparison operator expected");
            }
        } else if (isKeyword(t, "BEGINSWITH")) {
            op = Predicate::BeginsWithPredicateOperatorType;
        } else if (isKeyword(t, "ENDSWITH")) {
            op = Predicate::EndsWithPredicateOperatorType;
        } else if (isKeyword(t, "CONTAINS")) {
            op = Predicate::ContainsPredicateOperatorType;
        } else if (isKeyword(t, "LIKE")) {
            op = Predicate::LikePredicateOperatorType;
        } else if (isKeyword(t, "MATCHES")) {
            op = Predicate::MatchesPredicateOperatorType;
        } else if (isKeyword(t, "IN")) {
            op = Predicate::InPredicateOperatorType;
        } else if (isKeyword(t, "BETWEEN")) {
            op = Predicate::BetweenPredicateOperatorType;
        } else {
            fail("comparison operator expected");
        }
        (void)notEqual;
        take();
        unsigned options = 0;
        if (peek().type == Tok::LBracket) {
            take();
            if (peek().type != Tok::Ident) fail("comparison options expected");
            for (char c : take().text) {
                switch (c) {
                case 'c':
                case 'C': options |= Predicate::CaseInsensitivePredicateOption; break;
                case 'd':
                case 'D': options |= Predicate::DiacriticInsensitivePredicateOption; break;
                case 'n':
                case 'N': options |= Predicate::NormalizedPredicateOption; break;
                case 'l':
                case 'L': break;
                default: fail(std::string("unknown comparison option '") + c + "'");
                }
            }
            if (peek().type != Tok::RBracket) fail("']' expected");
            take();
        }
        Expr right = parseExpression();
        if (op == Predicate::BetweenPredicateOperatorType) {
            bool pair = (right.type == Expr::Aggregate && right.collection.size() == 2) ||
                        (right.type == Expr::ConstantValue && right.constant.isArray() && right.constant.size() == 2) ||
                        right.type == Expr::Variable || right.type == Expr::KeyPath;
            if (!pair) fail("BETWEEN needs two bounds");
        }
        auto p = Predicate::comparisonPredicate(std::move(left), std::move(right), op, modifier, options);
        return negate ? Predicate::notPredicateWithSubpredicate(p) : p;
    }

    const Value& nextArg() {
        if (arg_ >= args_.size()) fail("missing format argument");
        return args_[arg_++];
    }

    void continueKeyPath(std::string& path) {
        while (peek().type == Tok::Dot) {
            take();
            const Token& t = peek();
            if (t.type == Tok::Ident) {
                path += "." + take().text;
            } else if (t.type == Tok::Format && t.text == "K") {
                take();
                const Value& a = nextArg();
                if (!a.isString()) fail("%K needs a text argument");
                path += "." + a.asString();
            } else {
                fail("key expected after '.'");
            }
        }
    }

    Expr parseExpression() {
        Nesting nesting(*this);
        Token t = peek();
        switch (t.type) {
        case Tok::Format: {
            take();
            char conv = t.text[0];
            if (conv == 'K') {
                const Value& a = nextArg();
                if (!a.isString() || a.asString().empty()) fail("%K needs a non-empty text argument");
                std::string path = a.asString();
                continueKeyPath(path);
                return Expr::keyPathExpression(path);
            }
            const Value& a = nextArg();
            switch (conv) {
            case '@': return Expr::constantValue(a);
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'o': return Expr::constantValue(a.isNull() ? Value() : Value(a.asInt()));
            case 's': return Expr::constantValue(Value(a.asString()));
            case 'c': {
                if (a.isString()) return Expr::constantValue(Value(a.asString().substr(0, 1)));
                return Expr::constantValue(Value(std::string(1, static_cast<char>(a.asInt()))));
            }
            default: return Expr::constantValue(a.isNull() ? Value() : Value(a.asDouble()));
            }
        }
        case Tok::Variable: take(); return Expr::variable(t.text);
        case Tok::String: take(); return Expr::constantValue(Value(t.text));
        case Tok::Number: take(); return Expr::constantValue(t.number);
        case Tok::LBrace: {
            take();
            std::vector<Expr> items;
            if (peek().type != Tok::RBrace) {
                while (true) {
                    items.push_back(parseExpression());
                    if (peek().type == Tok::Comma) {
                        take();
                        continue;
                    }
                    break;
                }
            }
            if (peek().type != Tok::RBrace) fail("'}' expected");
            take();
            return Expr::aggregate(std::move(items));
        }
        case Tok::Ident: {
            if (!t.escaped) {
                if (equalsIgnoringCase(t.text, "NIL") || equalsIgnoringCase(t.text, "NULL")) {
                    take();
                    return Expr::constantValue(Value());
                }
                if (equalsIgnoringCase(t.text, "TRUE") || equalsIgnoringCase(t.text, "YES")) {
                    take();
                    return Expr::constantValue(Value(true));
                }
                if (equalsIgnoringCase(t.text, "FALSE") || equalsIgnoringCase(t.text, "NO")) {
                    take();
                    return Expr::constantValue(Value(false));
                }
                if (equalsIgnoringCase(t.text, "CAST") && peek(1).type == Tok::LParen) {
                    take();
                    take();
                    Expr inner = parseExpression();
                    if (peek().type != Tok::Comma) fail("',' expected in CAST");
                    take();
                    if (peek().type != Tok::String) fail("type name expected in CAST");
                    std::string typeName = take().text;
                    if (peek().type != Tok::RParen) fail("')' expected");
                    take();
                    if (inner.type != Expr::ConstantValue) fail("CAST needs a constant");
                    const Value& v = inner.constant;
                    if (typeName == "NSDate" && (v.isNumber() || v.isString()))
                        return Expr::constantValue(Value(Date::fromReference(v.asDouble())));
                    if (typeName == "NSNumber") return Expr::constantValue(v.isReal() ? v : Value(v.asDouble()));
                    if (typeName == "NSString") return Expr::constantValue(Value(v.asString()));
                    fail("unsupported CAST to " + typeName);
                }
                if (equalsIgnoringCase(t.text, "SELF")) {
                    take();
                    if (peek().type != Tok::Dot) return Expr::evaluatedObject();
                    std::string path;
                    continueKeyPath(path);
                    return Expr::keyPathExpression(path.substr(1));
                }
                static const char* reserved[] = {"AND", "OR", "NOT", "IN", "LIKE", "MATCHES", "CONTAINS",
                                                 "BEGINSWITH", "ENDSWITH", "BETWEEN", "ANY", "ALL", "SOME",
                                                 "NONE", "TRUEPREDICATE", "FALSEPREDICATE", "SUBQUERY",
                                                 "FUNCTION", "CAST", "FETCH"};
                for (const char* r : reserved)
                    if (equalsIgnoringCase(t.text, r)) fail("unexpected keyword " + t.text);
            }
            take();
            std::string path = t.text;
            continueKeyPath(path);
            return Expr::keyPathExpression(path);
        }
        default: fail("expression expected");
        }
    }

    std::vector<Token> toks_;
    std::size_t pos_ = 0;
    const std::vector<Value>& args_;
    std::size_t arg_ = 0;
    int depth_ = 0;
};

} // namespace

Ref<Predicate> parse(const std::string& format, const std::vector<Value>& args) { return Parser(format, args).parse(); }

} // namespace ns::predicate
