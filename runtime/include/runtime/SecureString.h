#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace zyn {

struct SecureStringData;

// Plain text that is wiped when it goes. Keep it on the stack, briefly.
class SecureBuffer {
public:
    SecureBuffer() = default;
    ~SecureBuffer();
    SecureBuffer(const SecureBuffer&) = delete;
    SecureBuffer& operator=(const SecureBuffer&) = delete;

    // Always zero-terminated.
    const char* data() const { return bytes_ ? bytes_.get() : ""; }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {data(), size_}; }

private:
    friend class SecureString;
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
};

// A secret, kept encrypted in memory. Values are immutable and copies share one record, so any thread may read
// them. A text that could not be encrypted gives an empty value.
class SecureString {
public:
    SecureString() = default;
    explicit SecureString(const std::string& text);
    SecureString(const char* text, std::size_t length);

    bool isEmpty() const { return !data_; }
    // Leaves `buffer` as it was when there is nothing to decrypt.
    void get(SecureBuffer& buffer) const;
    bool operator!=(const SecureString& other) const;

private:
    std::shared_ptr<const SecureStringData> data_;
};

}  // namespace zyn
