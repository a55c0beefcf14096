#pragma once
// An immutable URL (the platform's NSURL): the generic syntax of RFC 3986 with the
// parameter string of RFC 1808, relative references resolved against a base,
// file URLs, and internationalized host names (shown in Unicode, sent as punycode).
// Strings that are not valid URLs (spaces, stray "%", characters a URL may not
// hold) give a null Ref, as the platform answers nil.
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"

namespace ns {

class URL : public Object {
public:
    // The parsed parts, kept as written (percent escapes intact).
    struct Parts {
        std::string scheme;
        bool hasAuthority = false;
        std::optional<std::string> user;
        std::optional<std::string> password;
        std::string host;
        std::optional<int> port;
        std::string path;
        std::optional<std::string> query;
        std::optional<std::string> fragment;
    };

    static Ref<URL> URLWithString(const std::string& string);
    // string resolved against baseURL (RFC 3986 section 5.2); a null base is no base.
    static Ref<URL> URLWithString(const std::string& string, const Ref<URL>& baseURL);
    // An absolute file URL; a relative path is taken from the current directory.
    // Without isDirectory, an existing directory gets a trailing slash.
    static Ref<URL> fileURLWithPath(const std::string& path);
    static Ref<URL> fileURLWithPath(const std::string& path, bool isDirectory);

    // Use the factories above; public for make<URL>.
    URL(Parts parts, std::string absolute, std::string relative, Ref<URL> base);

    const std::string& absoluteString() const { return absolute_; }
    // The string the URL was made from (the reference itself when it has a base).
    const std::string& relativeString() const { return relative_; }
    const Ref<URL>& baseURL() const { return base_; }
    // This URL without base (itself when it has none).
    Ref<URL> absoluteURL() const;

    const std::string& scheme() const { return parts_.scheme; }
    // Everything after "scheme:".
    std::string resourceSpecifier() const;
    // Percent-decoded; internationalized names in Unicode.
    std::string host() const;
    // The host as sent on the wire: punycode, lower case.
    std::string ASCIIHost() const;
    std::optional<int> port() const { return parts_.port; }
    std::string user() const;
    std::string password() const;
    // Percent-decoded, without the parameter string and without a trailing slash
    // ("/" stays "/"). Empty when the URL has no hierarchical path.
    std::string path() const;
    // The path of the relative reference itself, unresolved.
    std::string relativePath() const;
    // As written (percent escapes intact); empty when absent.
    std::string query() const { return parts_.query.value_or(""); }
    std::string fragment() const { return parts_.fragment.value_or(""); }
    // The part of the path after its first ";".
    std::string parameterString() const;
    bool hasQuery() const { return parts_.query.has_value(); }
    bool hasFragment() const { return parts_.fragment.has_value(); }

    const std::string& percentEncodedHost() const { return parts_.host; }
    // The whole path as written, parameters included.
    const std::string& percentEncodedPath() const { return parts_.path; }
    std::string percentEncodedUser() const { return parts_.user.value_or(""); }
    std::string percentEncodedPassword() const { return parts_.password.value_or(""); }
    const Parts& parts() const { return parts_; }

    std::string lastPathComponent() const;
    std::string pathExtension() const;
    std::vector<std::string> pathComponents() const;

    bool isFileURL() const;
    // Has "//" and a host (the URLs that can be sent over the network).
    bool hasAuthority() const { return parts_.hasAuthority; }

    Ref<URL> URLByAppendingPathComponent(const std::string& component) const;
    Ref<URL> URLByAppendingPathComponent(const std::string& component, bool isDirectory) const;
    Ref<URL> URLByDeletingLastPathComponent() const;
    Ref<URL> URLByAppendingPathExtension(const std::string& extension) const;
    Ref<URL> URLByDeletingPathExtension() const;
    // Dot segments removed from the path.
    Ref<URL> standardizedURL() const;

    // The form given to the transport: host in punycode, no fragment.
    std::string requestString() const;

    bool isEqual(const URL& other) const;
    bool operator==(const URL& other) const { return isEqual(other); }
    std::string description() const override { return absolute_; }

    // Builds the string of parts (RFC 3986 section 5.3).
    static std::string compose(const Parts& parts);
    // RFC 3986 section 5.2.4.
    static std::string removeDotSegments(const std::string& path);

private:
    Ref<URL> withPath(const std::string& encodedPath) const;

    Parts parts_;
    std::string absolute_;
    std::string relative_;
    Ref<URL> base_;
};

// Equality of possibly null URLs.
inline bool isEqual(const Ref<URL>& a, const Ref<URL>& b) {
    if (!a || !b) return !a && !b;
    return a->isEqual(*b);
}

} // namespace ns
