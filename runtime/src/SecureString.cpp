#include "runtime/SecureString.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "runtime/CHandle.h"
#include "runtime/NeverDestroyed.h"
#include "runtime/StringUtils.h"

namespace zyn {
namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kBlockSize = 16;

// The process does not wait for detached threads, pool workers among them, when it exits, and one may be encrypting
// then. The crypto library must not free its state under it in an exit handler of its own, so every use of the
// library passes this gate, which closes when the process exits and waits for the threads inside.
struct CryptoGate {
    std::mutex mutex;
    std::condition_variable left;
    int inside = 0;  // guarded by mutex
    bool closed = false;
};

CryptoGate& cryptoGate() {
    static NeverDestroyed<CryptoGate> gate;
    return *gate;
}

void closeCryptoGate() {
    CryptoGate& gate = cryptoGate();
    std::unique_lock lock(gate.mutex);
    gate.closed = true;
    gate.left.wait(lock, [&] { return gate.inside == 0; });
}

// Held around a use of the crypto library. Refused once the process exits: the operation then fails.
class CryptoPassage {
public:
    CryptoPassage() {
        CryptoGate& gate = cryptoGate();
        std::lock_guard lock(gate.mutex);
        admitted_ = !gate.closed;
        if (admitted_) ++gate.inside;
    }
    ~CryptoPassage() {
        if (!admitted_) return;
        CryptoGate& gate = cryptoGate();
        std::lock_guard lock(gate.mutex);
        if (--gate.inside == 0) gate.left.notify_all();
    }
    CryptoPassage(const CryptoPassage&) = delete;
    CryptoPassage& operator=(const CryptoPassage&) = delete;

    explicit operator bool() const { return admitted_; }

private:
    bool admitted_;
};

// Runs when this library loads. When nothing has started the crypto library yet, it is told to keep its state to the
// end. When something has, its exit handler is registered already, so the gate's, registered after it, runs first.
[[maybe_unused]] const bool cryptoReady = [] {
    const bool ready = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    cryptoGate();
    std::atexit(closeCryptoGate);
    return ready;
}();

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
    const CryptoPassage passage;
    if (!passage || RAND_bytes(data->iv.data(), kBlockSize) != 1) return;
    data->cipher.resize(length + kBlockSize);
    const auto size = transform(Direction::Encrypt, data->iv, text, length, data->cipher);
    if (!size) return;
    data->cipher.resize(*size);
    data_ = std::move(data);
}

void SecureString::get(SecureBuffer& buffer) const {
    if (!data_) return;
    const CryptoPassage passage;
    if (!passage) return;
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
