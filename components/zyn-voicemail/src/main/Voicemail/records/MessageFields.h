#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "VMREST/VMRESTMessage.h"

namespace zyn {

// One field of a message's header record, as a text or as a number; a flag is the number 0 or 1, and any number
// other than 0 reads back as true.
struct MessageField {
    bool isText;
    std::string (*text)(const VMRESTMessage& message);
    void (*setText)(VMRESTMessage& message, std::string text);
    std::int32_t (*number)(const VMRESTMessage& message);
    void (*setNumber)(VMRESTMessage& message, std::int32_t number);
};

namespace detail {

template <auto Get, auto Set>
constexpr MessageField textField() {
    return {true, [](const VMRESTMessage& message) { return (message.*Get)(); },
            [](VMRESTMessage& message, std::string text) { (message.*Set)(std::move(text)); }, nullptr, nullptr};
}

template <auto Get, auto Set>
constexpr MessageField flagField() {
    return {false, nullptr, nullptr,
            [](const VMRESTMessage& message) { return std::int32_t{(message.*Get)() ? 1 : 0}; },
            [](VMRESTMessage& message, std::int32_t number) { (message.*Set)(number != 0); }};
}

template <typename T, auto Get, auto Set>
constexpr MessageField numberField() {
    return {false, nullptr, nullptr,
            [](const VMRESTMessage& message) { return static_cast<std::int32_t>((message.*Get)()); },
            [](VMRESTMessage& message, std::int32_t number) { (message.*Set)(static_cast<T>(number)); }};
}

}  // namespace detail

// The nineteen fields in the one order in which both the store's Voicemails row and a voicemail's header text hold
// them. Stored files rely on it: they hold the caller number, the twelfth field, under the column callerIdCallerName
// and the caller name under callerIdCallerNumber.
inline constexpr std::array<MessageField, 19> kMessageFields{
    detail::textField<&VMRESTMessage::getMsgId, &VMRESTMessage::setMsgId>(),
    detail::textField<&VMRESTMessage::getFolder, &VMRESTMessage::setFolder>(),
    detail::flagField<&VMRESTMessage::getRead, &VMRESTMessage::setRead>(),
    detail::flagField<&VMRESTMessage::getDispatch, &VMRESTMessage::setDispatch>(),
    detail::flagField<&VMRESTMessage::getSecure, &VMRESTMessage::setSecure>(),
    detail::textField<&VMRESTMessage::getSubject, &VMRESTMessage::setSubject>(),
    detail::numberField<VMRESTPriority, &VMRESTMessage::getPriority, &VMRESTMessage::setPriority>(),
    detail::numberField<VMRESTSensitivity, &VMRESTMessage::getSensitivity, &VMRESTMessage::setSensitivity>(),
    detail::textField<&VMRESTMessage::getURI, &VMRESTMessage::setURI>(),
    detail::textField<&VMRESTMessage::getFromDisplayName, &VMRESTMessage::setFromDisplayName>(),
    detail::textField<&VMRESTMessage::getFromSmtpAddress, &VMRESTMessage::setFromSmtpAddress>(),
    detail::textField<&VMRESTMessage::getCallerNumber, &VMRESTMessage::setCallerNumber>(),
    detail::textField<&VMRESTMessage::getCallerName, &VMRESTMessage::setCallerName>(),
    detail::textField<&VMRESTMessage::getArrivalTime, &VMRESTMessage::setArrivalTime>(),
    detail::numberField<std::int32_t, &VMRESTMessage::getSize, &VMRESTMessage::setSize>(),
    detail::numberField<std::int32_t, &VMRESTMessage::getDuration, &VMRESTMessage::setDuration>(),
    detail::flagField<&VMRESTMessage::getFromSub, &VMRESTMessage::setFromSub>(),
    detail::textField<&VMRESTMessage::getMsgType, &VMRESTMessage::setMsgType>(),
    detail::textField<&VMRESTMessage::getIMAPUid, &VMRESTMessage::setIMAPUid>(),
};

}  // namespace zyn
