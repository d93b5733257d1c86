/*
 * Presents a run of bytes, its own or the caller's, who must then keep them alive.
 */
#include "runtime/Data.h"

namespace zyn {

// Null bytes count as empty, whatever the size.
Data::Data(const void* bytes, std::uint32_t size, bool copy)
    : bytes_(static_cast<const char*>(bytes), bytes ? size : 0) {
    if (copy) bytes_ = owned_.assign(bytes_);
}

Data::Data(std::string bytes) : owned_(std::move(bytes)), bytes_(owned_) {}

Data::~Data() = default;

}  // namespace zyn
