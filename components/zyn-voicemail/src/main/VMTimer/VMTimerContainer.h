#pragma once

#include <cstdint>
#include <list>
#include <memory>

namespace zyn {

class VMTimer;
class VMTimerContainer;

// A timer's place in the controller's list.
class VMTimerContainerElement {
public:
    using Ptr = std::shared_ptr<VMTimerContainerElement>;

    explicit VMTimerContainerElement(std::weak_ptr<VMTimer> timer) : timer(std::move(timer)) {}

    const std::weak_ptr<VMTimer> timer;
    std::int32_t periodSeconds = 0;
    std::int64_t delta = 0;  // seconds after the predecessor; for the head, seconds to go at the last tick

private:
    friend class VMTimerContainer;
    const VMTimerContainer* owner_ = nullptr;
    std::list<Ptr>::iterator position_;
};

// A list's cursor.
class VMTimerContainerIterator {
public:
    explicit VMTimerContainerIterator(const VMTimerContainer& list) : list_(list) {}

    void reset();
    void advance();
    // Empty at the end.
    VMTimerContainerElement::Ptr current() const { return current_; }

private:
    const VMTimerContainer& list_;
    VMTimerContainerElement::Ptr current_;
};

// The list of armed timers, guarded by the controller's mutex. An element is in at most one list: operations that
// would break that answer false and change nothing.
class VMTimerContainer {
public:
    using Element = VMTimerContainerElement::Ptr;

    static std::shared_ptr<VMTimerContainer> create() { return std::make_shared<VMTimerContainer>(); }
    VMTimerContainer() = default;
    ~VMTimerContainer() { clear(); }
    VMTimerContainer(const VMTimerContainer&) = delete;
    VMTimerContainer& operator=(const VMTimerContainer&) = delete;

    bool pushBack(const Element& element) { return insertBefore(element, nullptr); }
    bool insertAt(const Element& element, std::size_t index);
    // Without a reference, at the head.
    bool insertAfter(const Element& element, const Element& reference);
    // Without a reference, at the back.
    bool insertBefore(const Element& element, const Element& reference);
    // Moves the cursor on when it stood there.
    bool remove(Element element);
    void clear();

    Element head() const { return elements_.empty() ? nullptr : elements_.front(); }
    // Empty for the last element, and for one that is not in this list.
    Element next(const Element& element) const;
    VMTimerContainerIterator& cursor() { return cursor_; }

private:
    bool insert(const Element& element, std::list<Element>::iterator before);

    std::list<Element> elements_;
    VMTimerContainerIterator cursor_{*this};
};

}  // namespace zyn
