#include "VMREST/VMRESTIds.h"

#include "VMREST/VMRESTErrors.h"

namespace zyn {
namespace {

bool changesStructure(unsigned char byte) {
    switch (byte) {
        case '/':
        case '?':
        case '#':
        case '&':
        case '%':
        case ' ':
            return true;
        default:
            return byte < 0x20 || byte == 0x7F;
    }
}

}  // namespace

std::string escapeVMRESTId(std::string_view id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(id.size());
    for (const char c : id) {
        const auto byte = static_cast<unsigned char>(c);
        if (changesStructure(byte)) {
            escaped += '%';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0x0F];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

bool checkVMRESTId(const std::string& id, ErrorPtr& error) {
    if (!id.empty() && id != "." && id != "..") return true;
    error = makeVMRESTError(VMRESTErrorCode::BadAnswer, "The id \"" + id + "\" names no single item");
    return false;
}

}  // namespace zyn
