/*
 * Builds an error that always has a description: without one, domain "net" and code 7 give
 * "Domain: net Code: 7".
 */
#include "runtime/Error.h"

namespace zyn {

Error::Error(std::string domain, std::int32_t code, std::string description)
    : description_(std::move(description)), domain_(std::move(domain)), code_(code) {
    if (description_.empty()) description_ = "Domain: " + domain_ + " Code: " + std::to_string(code_);
}

Error::~Error() = default;

}  // namespace zyn
