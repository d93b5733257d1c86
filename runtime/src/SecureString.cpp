#include "runtime/SecureString.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "runtime/CHandle.h"
#include "runtime/StringUtils.h"

namespace zyn {
namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kBlockSize = 16;

// Bytes that are wiped when they go.
struct WipedBytes : std::vector<unsigned char> {
    using vector::vector;
    ~WipedBytes() { secureZero(data(), size()); }
};

// The process's key is the exclusive-or of two random shares, so it is whole only during an operation.
bool assembleKey(WipedBytes& key) {
    static std::mutex mutex;
    static bool drawn = false;
    static std::array<unsigned char, kKeySize> first, second;

    std::lock_guard lock(mutex);
    drawn = drawn || (RAND_bytes(first.data(), kKeySize) == 1 && RAND_bytes(second.data(), kKeySize) == 1);
    for (std::size_t i = 0; i < kKeySize; ++i) key[i] = first[i] ^ second[i];
    return drawn;
}

enum class Direction { Decrypt = 0, Encrypt = 1 };

// The number of bytes written to `output`, which has room for the input and one block more.
std::optional<std::size_t> transform(Direction direction, const WipedBytes& iv, const void* input, std::size_t size,
                                     WipedBytes& output) {
    WipedBytes key(kKeySize);
    const CHandle<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> context(EVP_CIPHER_CTX_new());
    int written = 0;
    int last = 0;
    if (!context || !assembleKey(key) ||
        EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(),
                          static_cast<int>(direction)) != 1 ||
        EVP_CipherUpdate(context.get(), output.data(), &written, static_cast<const unsigned char*>(input),
                         static_cast<int>(size)) != 1 ||
        EVP_CipherFinal_ex(context.get(), output.data() + written, &last) != 1) {
        return std::nullopt;
    }
    return written + last;
}

}  // namespace

struct SecureStringData {
    WipedBytes iv = WipedBytes(kBlockSize);
    WipedBytes cipher;
};

SecureBuffer::~SecureBuffer() {
    secureZero(bytes_.get(), size_);
}

SecureString::SecureString(const std::string& text) : SecureString(text.data(), text.size()) {}

SecureString::SecureString(const char* text, std::size_t length) {
    if (!text || length == 0 || length > INT_MAX - 2 * kBlockSize) return;
    auto data = std::make_shared<SecureStringData>();
    if (RAND_bytes(data->iv.data(), kBlockSize) != 1) return;
    data->cipher.resize(length + kBlockSize);
    const auto size = transform(Direction::Encrypt, data->iv, text, length, data->cipher);
    if (!size) return;
    data->cipher.resize(*size);
    data_ = std::move(data);
}

void SecureString::get(SecureBuffer& buffer) const {
    if (!data_) return;
    WipedBytes plain(data_->cipher.size() + kBlockSize);
    const auto size = transform(Direction::Decrypt, data_->iv, data_->cipher.data(), data_->cipher.size(), plain);
    if (!size) return;
    auto bytes = std::make_unique<char[]>(*size + 1);
    std::memcpy(bytes.get(), plain.data(), *size);
    secureZero(buffer.bytes_.get(), buffer.size_);
    buffer.bytes_ = std::move(bytes);
    buffer.size_ = *size;
}

bool SecureString::operator!=(const SecureString& other) const {
    if (isEmpty() || other.isEmpty()) return isEmpty() != other.isEmpty();
    SecureBuffer mine, theirs;
    get(mine);
    other.get(theirs);
    return mine.view() != theirs.view();
}

}  // namespace zyn
