#pragma once

#include <string>
#include <vector>

namespace zyn::common {

// One cookie as a server set it. Made from the raw text of a Set-Cookie header (or of a stored cookie), which it
// keeps whole for getRawFormat. A value type; any thread may read a copy.
class Cookie {
public:
    // An empty cookie: no name.
    Cookie() = default;
    // "NAME=VALUE; Path=/x; Secure; HttpOnly". Attribute names are read in any letter case; a text without "="
    // in its first piece gives an empty cookie.
    explicit Cookie(const std::string& raw);

    bool isEmpty() const { return name_.empty(); }
    const std::string& getName() const { return name_; }
    const std::string& getValue() const { return value_; }
    // "/" when the text named none.
    const std::string& getPath() const { return path_; }
    const std::string& getDomain() const { return domain_; }
    // The text it was made from.
    const std::string& getRawFormat() const { return raw_; }

private:
    std::string raw_;
    std::string name_;
    std::string value_;
    std::string path_;
    std::string domain_;
};

using CookieList = std::vector<Cookie>;

// How a client may use the edge (remote access) for an exchange.
enum class Policy {
    Direct = 0,
    UseEdgeIfRequiredAuthenticateWithRequestOAuthToken = 1,
    UseEdgeIfRequiredAuthenticateEdgeTokenAndBrevanCookie = 2,
};

}  // namespace zyn::common
