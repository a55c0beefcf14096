#include "net/MultipartParser.h"

#include <algorithm>

#include "foundation/ASCII.h"

namespace net {

namespace {

constexpr std::size_t kMaxBoundary = 70;
// Spaces and tabs a sender may put after a delimiter.
constexpr std::size_t kMaxPadding = 256;

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

using ns::ascii::equalsIgnoringCase;

bool hasControl(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c == '\0' || c == '\r' || c == '\n'; });
}

} // namespace

bool MultipartParser::isFormData(const std::string& contentType) {
    std::string_view v = contentType;
    return equalsIgnoringCase(trimmed(v.substr(0, v.find(';'))), "multipart/form-data");
}

std::optional<std::string> MultipartParser::boundaryOf(const std::string& contentType) {
    if (!isFormData(contentType)) return std::nullopt;
    std::string_view v = contentType;
    std::size_t semi = v.find(';');
    while (semi != std::string_view::npos) {
        v.remove_prefix(semi + 1);
        semi = v.find(';');
        std::string_view param = trimmed(v.substr(0, semi));
        std::size_t eq = param.find('=');
        if (eq == std::string_view::npos || !equalsIgnoringCase(trimmed(param.substr(0, eq)), "boundary")) continue;
        std::string_view b = trimmed(param.substr(eq + 1));
        if (!b.empty() && b.front() == '"') {
            // A quoted boundary may hold a ';': take it from the whole rest.
            std::string_view rest = v.substr(v.find('"') + 1);
            std::size_t end = rest.find('"');
            if (end == std::string_view::npos) return std::nullopt;
            b = rest.substr(0, end);
        }
        if (b.empty() || b.size() > kMaxBoundary || hasControl(b)) return std::nullopt;
        return std::string(b);
    }
    return std::nullopt;
}

bool MultipartParser::parseDisposition(std::string_view value, FormPart& part) {
    std::size_t semi = value.find(';');
    if (!equalsIgnoringCase(trimmed(value.substr(0, semi)), "form-data")) return false;
    bool named = false;
    std::string_view rest = semi == std::string_view::npos ? std::string_view() : value.substr(semi + 1);
    while (!trimmed(rest).empty()) {
        rest = trimmed(rest);
        std::size_t eq = rest.find_first_of("=;");
        std::string_view key = trimmed(rest.substr(0, eq));
        std::string text;
        if (eq == std::string_view::npos || rest[eq] == ';') {
            rest = eq == std::string_view::npos ? std::string_view() : rest.substr(eq + 1);
            continue; // a bare flag names nothing we use
        }
        rest = trimmed(rest.substr(eq + 1));
        if (!rest.empty() && rest.front() == '"') {
            std::size_t end = rest.find('"', 1);
            if (end == std::string_view::npos) return false;
            text = std::string(rest.substr(1, end - 1));
            rest = trimmed(rest.substr(end + 1));
            if (!rest.empty() && rest.front() != ';') return false;
            if (!rest.empty()) rest.remove_prefix(1);
        } else {
            std::size_t end = rest.find(';');
            text = std::string(trimmed(rest.substr(0, end)));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
        if (hasControl(text)) return false;
        if (equalsIgnoringCase(key, "name")) {
            part.name = text;
            named = true;
        } else if (equalsIgnoringCase(key, "filename")) {
            part.filename = text;
        }
    }
    return named;
}

MultipartParser::MultipartParser(std::string boundary, Callbacks callbacks)
    : delimiter_("\r\n--" + boundary), callbacks_(std::move(callbacks)) {
    // The first delimiter opens the body without the line end before it.
    buffer_ = "\r\n";
}

bool MultipartParser::fail(std::string why) {
    if (state_ != State::Failed) error_ = std::move(why);
    state_ = State::Failed;
    buffer_.clear();
    return false;
}

bool MultipartParser::flushData(std::size_t upTo) {
    if (upTo == 0) return true;
    if (!part_.isFile()) {
        fieldBytes_ += upTo;
        if (fieldBytes_ > kMaxFieldBytes)
            return fail("A form field is longer than " + std::to_string(kMaxFieldBytes / 1024) + " kB.");
    }
    if (callbacks_.data) callbacks_.data(part_, std::string_view(buffer_).substr(0, upTo));
    buffer_.erase(0, upTo);
    return true;
}

bool MultipartParser::parseHead(std::string_view head) {
    part_ = FormPart{};
    bool disposed = false;
    std::string_view rest = head;
    std::string line;
    auto take = [&](std::string_view l) {
        if (l.empty()) return true;
        std::size_t colon = l.find(':');
        if (colon == std::string_view::npos) return false;
        std::string_view name = trimmed(l.substr(0, colon)), value = trimmed(l.substr(colon + 1));
        if (equalsIgnoringCase(name, "Content-Disposition")) {
            if (disposed || !parseDisposition(value, part_)) return false;
            disposed = true;
        } else if (equalsIgnoringCase(name, "Content-Type")) {
            if (hasControl(value)) return false;
            part_.contentType = std::string(value);
        }
        return true;
    };
    while (!rest.empty()) {
        std::size_t end = rest.find("\r\n");
        std::string_view l = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        // A folded line goes on the one before.
        if (!l.empty() && (l.front() == ' ' || l.front() == '\t') && !line.empty()) {
            line += ' ';
            line += trimmed(l);
            continue;
        }
        if (!take(line)) return false;
        line = std::string(l);
    }
    return take(line) && disposed;
}

bool MultipartParser::feed(std::string_view bytes) {
    if (state_ == State::Failed) return false;
    if (state_ == State::Epilogue) return true;
    buffer_.append(bytes);
    for (;;) {
        switch (state_) {
        case State::Preamble: {
            std::size_t at = buffer_.find(delimiter_);
            if (at == std::string::npos) {
                if (buffer_.size() >= delimiter_.size()) buffer_.erase(0, buffer_.size() - delimiter_.size() + 1);
                return true;
            }
            buffer_.erase(0, at + delimiter_.size());
            state_ = State::AfterDelimiter;
            break;
        }
        case State::AfterDelimiter: {
            if (buffer_.size() < 2) return true;
            if (buffer_.compare(0, 2, "--") == 0) {
                if (inPart_ && callbacks_.ended) callbacks_.ended(part_);
                inPart_ = false;
                state_ = State::Epilogue;
                buffer_.clear();
                return true;
            }
            std::size_t pad = 0;
            while (pad < buffer_.size() && pad <= kMaxPadding && (buffer_[pad] == ' ' || buffer_[pad] == '\t')) ++pad;
            if (pad <= kMaxPadding && buffer_.size() < pad + 2) return true;
            if (pad > kMaxPadding || buffer_.compare(pad, 2, "\r\n") != 0) {
                // Not a delimiter line after all: the boundary only began some text.
                if (inPart_) {
                    // Handed over as data of the part, and counted so.
                    buffer_.insert(0, delimiter_);
                    if (!flushData(delimiter_.size())) return false;
                    state_ = State::Data;
                } else {
                    state_ = State::Preamble;
                }
                break;
            }
            if (inPart_ && callbacks_.ended) callbacks_.ended(part_);
            inPart_ = false;
            // The line end stays: an empty head is then "\r\n\r\n" too.
            buffer_.erase(0, pad);
            state_ = State::Head;
            break;
        }
        case State::Head: {
            std::size_t end = buffer_.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (buffer_.size() > kMaxHeadBytes) return fail("A part head is too long.");
                return true;
            }
            if (end > kMaxHeadBytes) return fail("A part head is too long.");
            if (!parseHead(std::string_view(buffer_).substr(2, end > 2 ? end - 2 : 0)))
                return fail("A part head is not a form-data head.");
            if (++parts_ > kMaxParts) return fail("The form has more than " + std::to_string(kMaxParts) + " parts.");
            fieldBytes_ = 0;
            buffer_.erase(0, end + 4);
            state_ = State::Data;
            inPart_ = true;
            if (callbacks_.began) callbacks_.began(part_);
            break;
        }
        case State::Data: {
            std::size_t at = buffer_.find(delimiter_);
            if (at == std::string::npos) {
                if (buffer_.size() >= delimiter_.size()) return flushData(buffer_.size() - delimiter_.size() + 1);
                return true;
            }
            if (!flushData(at)) return false;
            buffer_.erase(0, delimiter_.size());
            state_ = State::AfterDelimiter;
            break;
        }
        case State::Epilogue: buffer_.clear(); return true;
        case State::Failed: return false;
        }
    }
}

bool MultipartParser::finish() {
    if (state_ == State::Epilogue) return true;
    if (state_ == State::Failed) return false;
    return fail(state_ == State::Preamble ? "The body holds no part." : "The body ends inside a part.");
}

} // namespace net
