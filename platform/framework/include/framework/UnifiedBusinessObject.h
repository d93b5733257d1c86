#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/PropertyNotifier.h"
#include "runtime/Mutex.h"

// The base of every observable business object that a service hands to the client.
namespace ZynUnified {

class UnifiedFactory;
class UnifiedBusinessObjectNotifiers;

class UnifiedBusinessObjectObserver {
public:
    virtual ~UnifiedBusinessObjectObserver();
    // Everything may have changed: read the object again.
    virtual void OnInfoChanged() = 0;
    virtual void OnGuidChanged() = 0;
    virtual std::string getInterfaceName() const;
};

class UnifiedBusinessObject {
public:
    virtual ~UnifiedBusinessObject();
    virtual void addObserver(std::weak_ptr<UnifiedBusinessObjectObserver> observer) = 0;
    virtual void removeObserver(std::weak_ptr<UnifiedBusinessObjectObserver> observer) = 0;
    virtual std::shared_ptr<UnifiedBusinessObjectNotifiers> getUnifiedBusinessObjectNotifiers() = 0;
    virtual std::string getGuid() = 0;
    virtual std::string toString() = 0;
    virtual std::string getInterfaceName() const;
};

class UnifiedBusinessObjectNotifiers {
public:
    virtual ~UnifiedBusinessObjectNotifiers();
    virtual std::shared_ptr<PropertyNotifier> getGuidNotifier() = 0;
};

// The base of every callback interface that a client or a service registers with the framework.
class UnifiedCallback {
public:
    virtual ~UnifiedCallback();
    virtual std::string getInterfaceName() const;
};

// The base of an object's notifier set: the set observes its object and fires the notifier of each property that
// somebody asked for. Notifiers are made on the first request, from any thread.
class UnifiedBusinessObjectNotifiersImpl : public virtual UnifiedBusinessObjectNotifiers,
                                           public virtual UnifiedBusinessObjectObserver,
                                           public std::enable_shared_from_this<UnifiedBusinessObjectNotifiersImpl> {
public:
    UnifiedBusinessObjectNotifiersImpl() = default;
    // A copy shares the notifiers of its source and a move takes them over; the lock and the weak self-reference
    // stay each set's own.
    UnifiedBusinessObjectNotifiersImpl(const UnifiedBusinessObjectNotifiersImpl& other);
    UnifiedBusinessObjectNotifiersImpl(UnifiedBusinessObjectNotifiersImpl&& other) noexcept;
    UnifiedBusinessObjectNotifiersImpl& operator=(const UnifiedBusinessObjectNotifiersImpl& other);
    UnifiedBusinessObjectNotifiersImpl& operator=(UnifiedBusinessObjectNotifiersImpl&& other) noexcept;

    std::shared_ptr<PropertyNotifier> getGuidNotifier() override;
    void OnInfoChanged() override;
    void OnGuidChanged() override;
    std::string getInterfaceName() const override;

protected:
    // The notifier in `field`, made on the first call. A notifier that was never asked for stays empty, so firing
    // it costs a null test.
    template <typename Notifier>
    std::shared_ptr<Notifier> notifier(std::shared_ptr<Notifier>& field) {
        std::lock_guard lock(notifierMutex_);
        if (!field) field = std::make_shared<Notifier>();
        return field;
    }
    // The notifier in `field` if it was ever made.
    template <typename Notifier>
    std::shared_ptr<Notifier> made(const std::shared_ptr<Notifier>& field) const {
        std::lock_guard lock(notifierMutex_);
        return field;
    }
    // Runs `take`, which copies or moves notifier fields from `other` into this set, with the fields of both locked.
    template <typename Take>
    void takeNotifiers(const UnifiedBusinessObjectNotifiersImpl& other, Take take) {
        if (&other == this) return;
        std::scoped_lock lock(notifierMutex_, other.notifierMutex_);
        take();
    }

    std::shared_ptr<PropertyNotifierImpl> guidNotifier_;

private:
    mutable std::mutex notifierMutex_;  // guards the notifier fields of this set and of the classes derived from it
};

// The framework's business-object base: class name, identifier, observers and notifier set. Safe to call from any
// thread. Observers are called from a snapshot taken under the observer mutex and run with no lock held, so they
// may add and remove observers of the same object.
class UnifiedBusinessObjectImpl : public virtual UnifiedBusinessObject {
public:
    UnifiedBusinessObjectImpl(std::shared_ptr<UnifiedFactory> factory, const std::string& className);
    // With `dispatcherOwned`, the object is meant to be changed on the services dispatcher only; the framework
    // records the wish and checks nothing.
    UnifiedBusinessObjectImpl(std::shared_ptr<UnifiedFactory> factory, bool dispatcherOwned,
                              const std::string& className);
    ~UnifiedBusinessObjectImpl() override;
    UnifiedBusinessObjectImpl(const UnifiedBusinessObjectImpl&) = delete;
    UnifiedBusinessObjectImpl& operator=(const UnifiedBusinessObjectImpl&) = delete;

    void addObserver(std::weak_ptr<UnifiedBusinessObjectObserver> observer) override;
    void removeObserver(std::weak_ptr<UnifiedBusinessObjectObserver> observer) override;
    // Makes the notifier set on the first call.
    std::shared_ptr<UnifiedBusinessObjectNotifiers> getUnifiedBusinessObjectNotifiers() override;
    std::string getGuid() override;
    std::string toString() override;

    // Called before every read, write and fire of a property. Objects of this framework guard their own fields, so
    // every thread may; the check passes for all.
    void EnsureUpdateAccess(bool update) const;

    const std::string& getObjectClassName() const { return className_; }
    bool isDispatcherOwned() const { return dispatcherOwned_; }

protected:
    // Makes the object's notifier set, once. Each concrete object supplies it.
    virtual void initNotifiers() = 0;
    // Business objects of this framework are live from construction; there is nothing to hand over.
    virtual void commitToServicesDispatcher();

    // The notifier set, made on the first call and registered as an observer of this object.
    template <typename Notifiers, typename Observer>
    std::shared_ptr<Notifiers> ensureNotifiers() {
        zyn::ScopedLock lock(&observerMutex_);
        if (!notifiers_) {
            auto made = std::make_shared<Notifiers>();
            notifiers_ = made;
            observers_.push_back(std::weak_ptr<Observer>(made));
        }
        return std::dynamic_pointer_cast<Notifiers>(notifiers_);
    }

    // The live observers of type Observer. Expired entries are dropped: the last entry takes the place of each, so
    // the order of the others may change. Live observers of another type stay and are skipped.
    template <typename Observer>
    std::vector<std::shared_ptr<Observer>> observerSnapshot() {
        std::vector<std::shared_ptr<Observer>> live;
        zyn::ScopedLock lock(&observerMutex_);
        std::size_t count = observers_.size();
        for (std::size_t index = 0; index < count;) {
            const auto observer = observers_[index].lock();
            if (!observer) {
                std::swap(observers_[index], observers_[count - 1]);
                --count;
                continue;
            }
            if (auto typed = std::dynamic_pointer_cast<Observer>(observer)) live.push_back(std::move(typed));
            ++index;
        }
        observers_.resize(count);
        return live;
    }

    zyn::Mutex observerMutex_;
    const std::shared_ptr<UnifiedFactory> factory_;
    std::vector<std::weak_ptr<UnifiedBusinessObjectObserver>> observers_ GUARDED_BY(observerMutex_);
    std::shared_ptr<UnifiedBusinessObjectNotifiersImpl> notifiers_ GUARDED_BY(observerMutex_);

private:
    const std::string className_;
    const bool dispatcherOwned_;
    const std::string guid_;
};

}  // namespace ZynUnified
