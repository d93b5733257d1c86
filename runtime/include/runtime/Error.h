#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zyn {

// A failure: a code within a domain, and words for it. Immutable, so any thread may read it.
class Error {
public:
    // An empty description is replaced by one that names the domain and the code.
    Error(std::string domain, std::int32_t code, std::string description);
    virtual ~Error();

    std::int32_t getCode() const { return code_; }
    const std::string& getDomain() const { return domain_; }
    const std::string& getDescription() const { return description_; }

private:
    std::string description_;
    std::string domain_;
    std::int32_t code_;
};

// Empty means success.
using ErrorPtr = std::shared_ptr<Error>;

}  // namespace zyn
