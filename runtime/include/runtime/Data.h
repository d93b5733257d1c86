#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zyn {

// Bytes that never change, owned or borrowed.
class Data {
public:
    // Without `copy` the caller keeps the bytes alive for as long as this object.
    Data(const void* bytes, std::uint32_t size, bool copy);
    // Takes the bytes over.
    explicit Data(std::string bytes);
    virtual ~Data();
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;

    const void* getBytes() const { return bytes_.data(); }
    std::uint32_t getSize() const { return static_cast<std::uint32_t>(bytes_.size()); }
    std::string_view view() const { return bytes_; }

private:
    std::string owned_;
    std::string_view bytes_;
};

using DataPtr = std::shared_ptr<Data>;

}  // namespace zyn
