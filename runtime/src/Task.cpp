#include "runtime/Task.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "runtime/CHandle.h"

namespace zyn {

Task::~Task() = default;

std::string Task::getName() const {
    const char* mangled = typeid(*this).name();
    const CHandle<char, std::free> name(abi::__cxa_demangle(mangled, nullptr, nullptr, nullptr));
    return name ? name.get() : mangled;
}

}  // namespace zyn
