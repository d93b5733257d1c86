#pragma once

#include <array>
#include <cstdint>
#include <string>

// The tables of the local database and every SQL text the store runs. Files written by earlier releases rely on
// the table and column names and on the CREATE texts, which stay byte for byte as they are.

namespace zyn::schema {

// The values of a voicemail and a broadcast message are their storage object types.
enum class TableType : std::int32_t {
    Voicemails = 0,
    BroadcastVoicemails = 1,
    VoicemailAttachments = 2,
    VoicemailRecipients = 3,
};
inline constexpr std::size_t kTableCount = 4;

struct TableTexts {
    std::string name;
    std::string create;
    // Replaces a row with the same key.
    std::string insert;
    // Voicemails and broadcast messages by their id; attachments and recipients by their owner (below).
    std::string deleteRows;
    std::string deleteAll;
};

// Composed once, in this order of the table types.
const std::array<TableTexts, kTableCount>& tables();
const TableTexts& table(TableType type);

// An attachment or recipient row's key is its owner's id, "-" and its index in decimal. A row belongs to an owner
// exactly when its key is the owner's id, "-" and digits alone; the owner texts take the bounds that ownerBounds
// gives, as parameters 1 and 2, and find the rows through the key's index.
struct OwnerBounds {
    std::string lower;  // id + "-"
    std::string upper;  // id + "." : the next text after every key that begins with id + "-"
};
OwnerBounds ownerBounds(const std::string& id);
// The key of an owner's row number `index`.
std::string ownedKey(const std::string& id, std::size_t index);
// The owner of a key that ownedKey made, else false.
bool ownerOfKey(const std::string& key, std::string& id, std::size_t& index);

extern const std::string kTableCheck;
extern const std::string kUpdateVoicemail;
extern const std::string kSelectAudio;
extern const std::string kSelectAttachmentKeys;
extern const std::string kSelectAllRecipients;
// One message's recipients, by its bounds.
extern const std::string kSelectRecipients;
extern const std::string kDropAttachments;
// "SELECT * FROM " and a table name.
std::string selectAll(TableType type);

}  // namespace zyn::schema
