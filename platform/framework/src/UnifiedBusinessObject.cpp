/*
 * Gives each business object its identity, its observers and its change notifiers. The constructor
 * makes a random identifier from a pool of random bytes that each thread keeps and refills when it
 * is used up or after a fork. Observers are held weakly in a list under observerMutex_, while the
 * notifiers come from a virtual hook that subclasses override. The notifiers object is itself an
 * observer: a change reported to it fires the property notifiers made so far.
 */
#include "framework/UnifiedBusinessObject.h"

#include <openssl/rand.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <cstring>

#include "framework/UnifiedFactory.h"

namespace ZynUnified {
namespace {

constexpr std::size_t kGuidSize = 16;
// Random bytes are drawn for this many identifiers at once: a draw per identifier took longer than the rest of
// making a business object, and a model of thousands of voicemails makes several objects for each.
constexpr std::size_t kGuidsPerDraw = 256;

// Counts the forks of the process, so that a child draws afresh rather than hand out its parent's identifiers.
std::atomic<unsigned> forks = 0;

// A thread's random bytes not yet used: no lock, and nothing to destroy at the thread's end.
struct GuidBytes {
    std::array<unsigned char, kGuidSize * kGuidsPerDraw> bytes;
    // Starts as if used up, so that a thread's first draw fills the pool.
    std::size_t used = kGuidSize * kGuidsPerDraw;
    unsigned forks = 0;
};
thread_local GuidBytes threadGuidBytes;

// The next 16 random bytes of this thread; false when the generator failed.
bool drawGuidBytes(std::array<unsigned char, kGuidSize>& bytes) {
    // Registered once, before any pool is filled, so no fork goes uncounted while a pool holds
    // bytes. Only the child counts; the parent goes on with its pool.
    [[maybe_unused]] static const int forksCounted = ::pthread_atfork(nullptr, nullptr, [] { ++forks; });
    GuidBytes& pool = threadGuidBytes;
    const unsigned forksNow = forks.load(std::memory_order_relaxed);
    // A pool of 4096 bytes serves 256 draws and the 257th refills it. In a forked child the copied
    // pool carries an older count than forks, so what is left of it is thrown away.
    if (pool.used == pool.bytes.size() || pool.forks != forksNow) {
        if (RAND_bytes(pool.bytes.data(), static_cast<int>(pool.bytes.size())) != 1) {
            // Marks the pool as used up, so the next call tries the generator again instead of
            // handing out bytes of a failed draw.
            pool.used = pool.bytes.size();
            return false;
        }
        pool.used = 0;
        pool.forks = forksNow;
    }
    std::memcpy(bytes.data(), pool.bytes.data() + pool.used, kGuidSize);
    // Used bytes are not left behind for a later reader of the memory.
    std::memset(pool.bytes.data() + pool.used, 0, kGuidSize);
    pool.used += kGuidSize;
    return true;
}

// A random identifier in the usual 8-4-4-4-12 form, in lower-case hexadecimal.
std::string makeGuid() {
    std::array<unsigned char, kGuidSize> bytes{};
    if (!drawGuidBytes(bytes)) {
        // Without random bytes a counter keeps the identifiers of the process apart. It fills
        // bytes 8 to 15, highest byte first, so the first such identifier is
        // 00000000-0000-4000-8000-000000000001.
        static std::atomic<unsigned long long> counter = 0;
        const unsigned long long next = ++counter;
        for (std::size_t index = 0; index < 8; ++index)
            bytes[15 - index] = static_cast<unsigned char>(next >> (8 * index));
    }
    // Version 4 goes into the upper half of byte 6 and the variant bits 10 into the top of byte 8,
    // as in a random UUID: 0xff would become 0x4f and 0xbf.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t index = 0; index < kGuidSize; ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10) text += '-';
        text += kDigits[bytes[index] >> 4];
        text += kDigits[bytes[index] & 0x0f];
    }
    return text;
}

}  // namespace

UnifiedBusinessObjectObserver::~UnifiedBusinessObjectObserver() = default;
std::string UnifiedBusinessObjectObserver::getInterfaceName() const {
    return "UnifiedBusinessObjectObserver";
}

UnifiedBusinessObject::~UnifiedBusinessObject() = default;
std::string UnifiedBusinessObject::getInterfaceName() const {
    return "UnifiedBusinessObject";
}

UnifiedBusinessObjectNotifiers::~UnifiedBusinessObjectNotifiers() = default;

UnifiedCallback::~UnifiedCallback() = default;
std::string UnifiedCallback::getInterfaceName() const {
    return "UnifiedCallback";
}

// The bases start afresh, so the copy does not share the owner of the original; only the notifier
// is taken over, inside takeNotifiers.
UnifiedBusinessObjectNotifiersImpl::UnifiedBusinessObjectNotifiersImpl(const UnifiedBusinessObjectNotifiersImpl& other)
    : UnifiedBusinessObjectNotifiers(),
      UnifiedBusinessObjectObserver(),
      std::enable_shared_from_this<UnifiedBusinessObjectNotifiersImpl>() {
    takeNotifiers(other, [&] { guidNotifier_ = other.guidNotifier_; });
}

UnifiedBusinessObjectNotifiersImpl::UnifiedBusinessObjectNotifiersImpl(
    UnifiedBusinessObjectNotifiersImpl&& other) noexcept
    : UnifiedBusinessObjectNotifiers(),
      UnifiedBusinessObjectObserver(),
      std::enable_shared_from_this<UnifiedBusinessObjectNotifiersImpl>() {
    takeNotifiers(other, [&] { guidNotifier_ = std::move(other.guidNotifier_); });
}

UnifiedBusinessObjectNotifiersImpl& UnifiedBusinessObjectNotifiersImpl::operator=(
    const UnifiedBusinessObjectNotifiersImpl& other) {
    takeNotifiers(other, [&] { guidNotifier_ = other.guidNotifier_; });
    return *this;
}

UnifiedBusinessObjectNotifiersImpl& UnifiedBusinessObjectNotifiersImpl::operator=(
    UnifiedBusinessObjectNotifiersImpl&& other) noexcept {
    takeNotifiers(other, [&] { guidNotifier_ = std::move(other.guidNotifier_); });
    return *this;
}

std::shared_ptr<PropertyNotifier> UnifiedBusinessObjectNotifiersImpl::getGuidNotifier() {
    return notifier(guidNotifier_);
}

void UnifiedBusinessObjectNotifiersImpl::OnInfoChanged() {
    // A notifier that was never made is not made just to be fired. The this-> is needed because
    // the new variable already hides the member function within its own initialiser.
    if (const auto made = this->made(guidNotifier_)) made->fire();
}

void UnifiedBusinessObjectNotifiersImpl::OnGuidChanged() {
    if (const auto made = this->made(guidNotifier_)) made->fire();
}

std::string UnifiedBusinessObjectNotifiersImpl::getInterfaceName() const {
    return "UnifiedBusinessObjectObserver";
}

UnifiedBusinessObjectImpl::UnifiedBusinessObjectImpl(std::shared_ptr<UnifiedFactory> factory,
                                                     const std::string& className)
    : UnifiedBusinessObjectImpl(std::move(factory), false, className) {}

UnifiedBusinessObjectImpl::UnifiedBusinessObjectImpl(std::shared_ptr<UnifiedFactory> factory, bool dispatcherOwned,
                                                     const std::string& className)
    : factory_(std::move(factory)), className_(className), dispatcherOwned_(dispatcherOwned), guid_(makeGuid()) {}

UnifiedBusinessObjectImpl::~UnifiedBusinessObjectImpl() = default;

void UnifiedBusinessObjectImpl::addObserver(std::weak_ptr<UnifiedBusinessObjectObserver> observer) {
    zyn::ScopedLock lock(&observerMutex_);
    observers_.push_back(std::move(observer));
}

// Compares owners, not addresses, so an observer that has already expired can still be removed.
// Only the first match goes: one that was added twice has to be removed twice. An unknown observer
// changes nothing.
void UnifiedBusinessObjectImpl::removeObserver(std::weak_ptr<UnifiedBusinessObjectObserver> observer) {
    std::weak_ptr<UnifiedBusinessObjectObserver> removed;  // released after the unlock
    zyn::ScopedLock lock(&observerMutex_);
    for (auto entry = observers_.begin(); entry != observers_.end(); ++entry) {
        if (!entry->owner_before(observer) && !observer.owner_before(*entry)) {
            removed = std::move(*entry);
            observers_.erase(entry);
            return;
        }
    }
}

// initNotifiers runs before the lock is taken, so an override can lock observerMutex_ itself. It
// runs on every call, so an override must cope with notifiers that exist already.
std::shared_ptr<UnifiedBusinessObjectNotifiers> UnifiedBusinessObjectImpl::getUnifiedBusinessObjectNotifiers() {
    initNotifiers();
    zyn::ScopedLock lock(&observerMutex_);
    return notifiers_;
}

std::string UnifiedBusinessObjectImpl::getGuid() {
    return guid_;
}

std::string UnifiedBusinessObjectImpl::toString() {
    return className_ + " " + guid_;
}

void UnifiedBusinessObjectImpl::EnsureUpdateAccess(bool) const {}

void UnifiedBusinessObjectImpl::commitToServicesDispatcher() {}

}  // namespace ZynUnified
