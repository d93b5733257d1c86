#include <array>

#include "Voicemail/records/MessageFields.h"
#include "Voicemail/storage/DatabaseVoicemailStorage.h"

// How a message becomes one table row and back: one entry per column, in column order. Writer and reader of a
// table mirror each other, whatever the column names say.

namespace zyn {

namespace {

using Result = DatabaseHandler::DBResult;
using Value = std::variant<std::string, std::int32_t, DataPtr>;

// Any broadcast message is written through its interface; the store reads rows back into its own kind.
using B = BroadcastMessage;
using BI = BroadcastMessageImpl;

struct Column {
    Value (*write)(const B& record);
    void (*read)(BI& record, const Result& result, int column);
};

template <auto Get, auto Set>
constexpr Column text() {
    return {[](const B& record) { return Value((record.*Get)()); },
            [](BI& record, const Result& result, int column) { (record.*Set)(result.getString(column)); }};
}

template <auto Get, auto Set>
constexpr Column date() {
    return {[](const B& record) { return Value(formatVoicemailDate((record.*Get)())); },
            [](BI& record, const Result& result, int column) {
                (record.*Set)(parseVoicemailDate(result.getString(column)));
            }};
}

const std::array<Column, 8> kBroadcastColumns{
    text<&B::getObjectId, &BI::setObjectId>(),                      // messageID
    text<&B::getStreamFileObjectId, &BI::setStreamFileObjectId>(),  // streamFileID
    text<&B::getVoiceFileURI, &BI::setVoiceFileURI>(),              // uri
    text<&B::getSubscriberObjectId, &BI::setSubscriberObjectId>(),  // subscriberID
    date<&B::getCreationDate, &BI::setCreationDate>(),              // creationDate
    date<&B::getStartDate, &BI::setStartDate>(),                    // startDate
    date<&B::getEndDate, &BI::setEndDate>(),                        // endDate
    text<&B::getStreamFile, &BI::setStreamFile>(),                  // streamFile
};

}  // namespace

// A voicemail's row holds its header record's fields, column n the field n.
std::vector<DatabaseVoicemailStorage::SqlValue> DatabaseVoicemailStorage::setDBFromMessage(
    const VMRESTMessage& message) {
    std::vector<SqlValue> values;
    values.reserve(kMessageFields.size());
    for (const MessageField& field : kMessageFields)
        values.push_back(field.isText ? SqlValue(field.text(message)) : SqlValue(field.number(message)));
    return values;
}

void DatabaseVoicemailStorage::setMessageFromDB(const DatabaseHandler::DBResult& result, VMRESTMessage& message) {
    int column = 0;
    for (const MessageField& field : kMessageFields) {
        ++column;
        if (field.isText) {
            field.setText(message, result.getString(column));
        } else {
            field.setNumber(message, result.getInt(column));
        }
    }
}

std::vector<DatabaseVoicemailStorage::SqlValue> DatabaseVoicemailStorage::setDBFromBroadcastMessage(
    const BroadcastMessage& message) {
    std::vector<SqlValue> values;
    values.reserve(kBroadcastColumns.size());
    for (const Column& column : kBroadcastColumns) values.push_back(column.write(message));
    return values;
}

BroadcastMessageImplPtr DatabaseVoicemailStorage::setBroadcastMessageFromDB(const DatabaseHandler::DBResult& result) {
    auto message = std::make_shared<BroadcastMessageImpl>();
    int index = 0;
    for (const Column& column : kBroadcastColumns) column.read(*message, result, ++index);
    return message;
}

}  // namespace zyn
