/*
 * Keeps the armed timers' entries in order and records in each entry its owning list and position,
 * so removing one or finding its successor needs no search. The deltas are left to the controller.
 */
#include "VMTimer/VMTimerContainer.h"

namespace zyn {

void VMTimerContainerIterator::reset() {
    current_ = list_.head();
}

void VMTimerContainerIterator::advance() {
    if (current_) current_ = list_.next(current_);
}

bool VMTimerContainer::insert(const Element& element, std::list<Element>::iterator before) {
    if (element->owner_) return false;
    element->position_ = elements_.insert(before, element);
    element->owner_ = this;
    return true;
}

bool VMTimerContainer::insertAt(const Element& element, std::size_t index) {
    return index <= elements_.size() && insert(element, std::next(elements_.begin(), index));
}

bool VMTimerContainer::insertAfter(const Element& element, const Element& reference) {
    if (!reference) return insertAt(element, 0);
    return reference->owner_ == this && insert(element, std::next(reference->position_));
}

bool VMTimerContainer::insertBefore(const Element& element, const Element& reference) {
    if (!reference) return insert(element, elements_.end());
    return reference->owner_ == this && insert(element, reference->position_);
}

// Taken by value because clear() passes a reference into the list node that the erase destroys.
bool VMTimerContainer::remove(Element element) {
    if (element->owner_ != this) return false;
    // Must come before the erase, since advancing reads the element's owner and position.
    if (cursor_.current() == element) cursor_.advance();
    elements_.erase(element->position_);
    element->owner_ = nullptr;
    return true;
}

// Goes one by one so that each entry loses its owner and can be inserted again; entries may
// outlive the list.
void VMTimerContainer::clear() {
    while (!elements_.empty()) remove(elements_.front());
}

VMTimerContainer::Element VMTimerContainer::next(const Element& element) const {
    if (element->owner_ != this) return nullptr;
    const auto following = std::next(element->position_);
    return following == elements_.end() ? nullptr : *following;
}

}  // namespace zyn
