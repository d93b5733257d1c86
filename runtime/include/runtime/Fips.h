#pragma once

namespace zyn {

// Whether the crypto library is restricted to FIPS algorithms.
bool isFipsMode();

}  // namespace zyn
