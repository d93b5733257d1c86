/*
 * Tells whether FIPS mode is on: an answer fixed by overrideFipsMode() wins, otherwise OpenSSL's
 * default properties are asked at each call.
 */
#include "runtime/Fips.h"

#include <openssl/evp.h>

#include "runtime/FipsControl.h"
#include "runtime/Guarded.h"

namespace zyn {
namespace {

Guarded<std::optional<bool>> fixedAnswer;

}  // namespace

bool isFipsMode() {
    if (const auto answer = fixedAnswer.get()) return *answer;
    return EVP_default_properties_is_fips_enabled(nullptr) == 1;
}

void overrideFipsMode(std::optional<bool> enabled) {
    fixedAnswer.set(enabled);
}

}  // namespace zyn
