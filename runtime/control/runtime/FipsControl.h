#pragma once

#include <optional>

namespace zyn {

// Fixes the answer of isFipsMode(); an empty value asks the crypto library again.
void overrideFipsMode(std::optional<bool> enabled);

}  // namespace zyn
