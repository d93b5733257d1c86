#include <array>

#include "Voicemail/storage/DatabaseVoicemailStorage.h"

// How a message becomes one table row and back: one entry per column, in column order. Writer and reader of a
// table mirror each other, whatever the column names say.

namespace zyn {

namespace {

using Result = DatabaseHandler::DBResult;
using Value = std::variant<std::string, std::int32_t, DataPtr>;

// Written from a `From`, read back into an `Into`.
template <typename From, typename Into = From>
struct Column {
    Value (*write)(const From& record);
    void (*read)(Into& record, const Result& result, int column);
};

template <typename From, typename Into, auto Get, auto Set>
constexpr Column<From, Into> text() {
    return {[](const From& record) { return Value((record.*Get)()); },
            [](Into& record, const Result& result, int column) { (record.*Set)(result.getString(column)); }};
}

template <auto Get, auto Set>
constexpr Column<VMRESTMessage> flag() {
    return {[](const VMRESTMessage& record) { return Value(std::int32_t{(record.*Get)() ? 1 : 0}); },
            [](VMRESTMessage& record, const Result& result, int column) { (record.*Set)(result.getInt(column) != 0); }};
}

template <typename T, auto Get, auto Set>
constexpr Column<VMRESTMessage> number() {
    return {[](const VMRESTMessage& record) { return Value(static_cast<std::int32_t>((record.*Get)())); },
            [](VMRESTMessage& record, const Result& result, int column) {
                (record.*Set)(static_cast<T>(result.getInt(column)));
            }};
}

template <auto Get, auto Set>
constexpr Column<BroadcastMessage, BroadcastMessageImpl> date() {
    return {[](const BroadcastMessage& record) { return Value(formatVoicemailDate((record.*Get)())); },
            [](BroadcastMessageImpl& record, const Result& result, int column) {
                (record.*Set)(parseVoicemailDate(result.getString(column)));
            }};
}

using M = VMRESTMessage;
template <auto Get, auto Set>
constexpr Column<M> messageText() {
    return text<M, M, Get, Set>();
}
// Existing files hold the caller number under callerIdCallerName and the caller name under callerIdCallerNumber.
const std::array<Column<M>, 19> kVoicemailColumns{
    messageText<&M::getMsgId, &M::setMsgId>(),                            // messageID
    messageText<&M::getFolder, &M::setFolder>(),                          // folderName
    flag<&M::getRead, &M::setRead>(),                                     // isRead
    flag<&M::getDispatch, &M::setDispatch>(),                             // isDispatch
    flag<&M::getSecure, &M::setSecure>(),                                 // isSecure
    messageText<&M::getSubject, &M::setSubject>(),                        // subject
    number<VMRESTPriority, &M::getPriority, &M::setPriority>(),           // priority
    number<VMRESTSensitivity, &M::getSensitivity, &M::setSensitivity>(),  // sensitivity
    messageText<&M::getURI, &M::setURI>(),                                // uri
    messageText<&M::getFromDisplayName, &M::setFromDisplayName>(),        // fromDisplayName
    messageText<&M::getFromSmtpAddress, &M::setFromSmtpAddress>(),        // fromSmtpAddress
    messageText<&M::getCallerNumber, &M::setCallerNumber>(),              // callerIdCallerName
    messageText<&M::getCallerName, &M::setCallerName>(),                  // callerIdCallerNumber
    messageText<&M::getArrivalTime, &M::setArrivalTime>(),                // arrivalTime
    number<std::int32_t, &M::getSize, &M::setSize>(),                     // size
    number<std::int32_t, &M::getDuration, &M::setDuration>(),             // duration
    flag<&M::getFromSub, &M::setFromSub>(),                               // isFromSub: a text column, "0" or "1"
    messageText<&M::getMsgType, &M::setMsgType>(),                        // messageType
    messageText<&M::getIMAPUid, &M::setIMAPUid>(),                        // imapUid
};

// Any broadcast message is written through its interface; the store reads rows back into its own kind.
using B = BroadcastMessage;
using BI = BroadcastMessageImpl;
template <auto Get, auto Set>
constexpr Column<B, BI> broadcastText() {
    return text<B, BI, Get, Set>();
}
const std::array<Column<B, BI>, 8> kBroadcastColumns{
    broadcastText<&B::getObjectId, &BI::setObjectId>(),                      // messageID
    broadcastText<&B::getStreamFileObjectId, &BI::setStreamFileObjectId>(),  // streamFileID
    broadcastText<&B::getVoiceFileURI, &BI::setVoiceFileURI>(),              // uri
    broadcastText<&B::getSubscriberObjectId, &BI::setSubscriberObjectId>(),  // subscriberID
    date<&B::getCreationDate, &BI::setCreationDate>(),                       // creationDate
    date<&B::getStartDate, &BI::setStartDate>(),                             // startDate
    date<&B::getEndDate, &BI::setEndDate>(),                                 // endDate
    broadcastText<&B::getStreamFile, &BI::setStreamFile>(),                  // streamFile
};

template <typename From, typename Into, std::size_t N>
std::vector<Value> writeRow(const std::array<Column<From, Into>, N>& columns, const From& record) {
    std::vector<Value> values;
    values.reserve(N);
    for (const auto& column : columns) values.push_back(column.write(record));
    return values;
}

template <typename From, typename Into, std::size_t N>
void readRow(const std::array<Column<From, Into>, N>& columns, const Result& result, Into& record) {
    int index = 0;
    for (const auto& column : columns) column.read(record, result, ++index);
}

}  // namespace

std::vector<DatabaseVoicemailStorage::SqlValue> DatabaseVoicemailStorage::setDBFromMessage(
    const VMRESTMessage& message) {
    return writeRow(kVoicemailColumns, message);
}

void DatabaseVoicemailStorage::setMessageFromDB(const DatabaseHandler::DBResult& result, VMRESTMessage& message) {
    readRow(kVoicemailColumns, result, message);
}

std::vector<DatabaseVoicemailStorage::SqlValue> DatabaseVoicemailStorage::setDBFromBroadcastMessage(
    const BroadcastMessage& message) {
    return writeRow(kBroadcastColumns, message);
}

BroadcastMessageImplPtr DatabaseVoicemailStorage::setBroadcastMessageFromDB(const DatabaseHandler::DBResult& result) {
    auto message = std::make_shared<BroadcastMessageImpl>();
    readRow(kBroadcastColumns, result, *message);
    return message;
}

}  // namespace zyn
