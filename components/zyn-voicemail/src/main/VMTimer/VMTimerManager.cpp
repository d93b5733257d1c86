#include "VMTimer/VMTimerManager.h"

#include <vector>

#include "VMTimer/VMTimerStruct.h"
#include "VoicemailUtils/ComponentLog.h"
#include "runtime/Mutex.h"

namespace zyn {

class VMTimerManager::Impl {
public:
    using Action = void (VMTimerStruct::*)();

    ~Impl() {
        for (const auto& entry : entries_) entry->disable();
    }

    void setTimer(TimerType type, std::int32_t seconds, std::function<void()> callback, bool repeat) {
        VM_LOG_DEBUG(this << "::setTimer" << type);
        ScopedLock lock(&mutex_);
        VMTimerStruct* const entry = find(type);
        if (!entry) {
            VM_LOG_DEBUG(this << "::new timer:" << type << ", interval:" << seconds);
            entries_.push_back(std::make_shared<VMTimerStruct>(type, seconds, std::move(callback), repeat));
        } else if (entry->hasCallback()) {
            VM_LOG_DEBUG(this << "::already set timer:" << type);
            if (entry->getInterval() == seconds) return;
            VM_LOG_DEBUG(this << "update interval:" << seconds);
            entry->setInterval(seconds);
        } else {
            VM_LOG_DEBUG(this << "::momdify timer:" << type << ", interval:" << seconds);
            entry->setInterval(seconds);
            entry->setCallbackFunc(std::move(callback));
            entry->setRepeat(repeat);
        }
    }

    void setTimerInterval(TimerType type, std::int32_t seconds) {
        VM_LOG_DEBUG(this << "::setTimerInterval, type: " << type << ", interval: " << seconds);
        ScopedLock lock(&mutex_);
        if (VMTimerStruct* const entry = find(type)) {
            VM_LOG_DEBUG(this << "::momdify timer interval:" << type << ", interval:" << seconds);
            entry->setInterval(seconds);
        } else {
            entries_.push_back(std::make_shared<VMTimerStruct>(type, seconds));
        }
    }

    void apply(const char* trace, TimerType type, Action action) {
        VM_LOG_DEBUG(this << trace << type);
        ScopedLock lock(&mutex_);
        if (VMTimerStruct* const entry = find(type)) {
            (entry->*action)();
        } else {
            VM_LOG_INFO(this << "::cannot find timer" << type);
        }
    }

    void apply(const char* trace, TimerMask mask, Action action) {
        const auto bits = static_cast<std::int32_t>(mask);
        VM_LOG_DEBUG(this << trace << bits);
        ScopedLock lock(&mutex_);
        for (const auto& entry : entries_) {
            if (static_cast<std::int32_t>(entry->getType()) & bits) (*entry.*action)();
        }
    }

    // The default value for an unknown type.
    template <typename Getter>
    auto ask(TimerType type, Getter getter) {
        ScopedLock lock(&mutex_);
        if (VMTimerStruct* const entry = find(type)) return (entry->*getter)();
        VM_LOG_ERROR(this << "::cannot find timer: " << type);
        return std::invoke_result_t<Getter, VMTimerStruct&>{};
    }

    bool hasTimer(TimerType type) {
        ScopedLock lock(&mutex_);
        return find(type) != nullptr;
    }

private:
    VMTimerStruct* find(TimerType type) const REQUIRES(mutex_) {
        for (const auto& entry : entries_) {
            if (entry->getType() == type) return entry.get();
        }
        return nullptr;
    }

    mutable Mutex mutex_;  // held while an old timer's thread is joined; a firing never takes it
    std::vector<std::shared_ptr<VMTimerStruct>> entries_ GUARDED_BY(mutex_);
};

VMTimerManager::VMTimerManager() : impl_(std::make_shared<Impl>()) {}

VMTimerManager::~VMTimerManager() {
    VM_LOG_INFO("~VMTimerManager::" << this);
}

void VMTimerManager::setTimer(TimerType type, std::int32_t seconds, std::function<void()> callback, bool repeat) {
    impl_->setTimer(type, seconds, std::move(callback), repeat);
}

void VMTimerManager::setTimerInterval(TimerType type, std::int32_t seconds) {
    impl_->setTimerInterval(type, seconds);
}

void VMTimerManager::startTimer(TimerType type) {
    impl_->apply("::startTimer:", type, &VMTimerStruct::startTimer);
}

void VMTimerManager::startTimers(TimerMask mask) {
    impl_->apply("::startTimers:", mask, &VMTimerStruct::startTimer);
}

void VMTimerManager::stopTimer(TimerType type) {
    impl_->apply("::stopTimer:", type, &VMTimerStruct::stopTimer);
}

void VMTimerManager::disableTimer(TimerType type) {
    impl_->apply("::disableTimer:", type, &VMTimerStruct::disable);
}

void VMTimerManager::disableTimers(TimerMask mask) {
    impl_->apply("::disableTimers:", mask, &VMTimerStruct::disable);
}

std::int32_t VMTimerManager::getInterval(TimerType type) {
    return impl_->ask(type, &VMTimerStruct::getInterval);
}

bool VMTimerManager::hasTimer(TimerType type) {
    return impl_->hasTimer(type);
}

bool VMTimerManager::isTimerGapEnough(TimerType type) {
    return !impl_->ask(type, &VMTimerStruct::isTimeTooClose);
}

}  // namespace zyn
