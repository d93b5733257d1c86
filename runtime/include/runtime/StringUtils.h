#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zyn {

// The pieces between delimiters, empty ones included. An empty delimiter gives the text alone.
std::vector<std::string> split(const std::string& text, const std::string& delimiter);

// Changes "A" to "Z" only, whatever the locale.
std::string toLower(std::string text);

// Wipe secrets in a way that the optimiser cannot drop.
void secureZero(void* bytes, std::size_t count);
void secureClear(std::string& text);

}  // namespace zyn
