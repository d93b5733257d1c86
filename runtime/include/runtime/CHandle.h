#pragma once

#include <memory>

namespace zyn {

template <auto Free>
struct CHandleDeleter {
    template <typename T>
    void operator()(T* handle) const {
        Free(handle);
    }
};

// Owns a C library's handle: `CHandle<xmlDoc, xmlFreeDoc>`.
template <typename T, auto Free>
using CHandle = std::unique_ptr<T, CHandleDeleter<Free>>;

}  // namespace zyn
