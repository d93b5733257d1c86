/*
 * Stores the keyed booleans and texts of one settings item and wipes every text before its memory
 * is reused or given back. Nothing here takes a lock, so the filling has to end before another
 * thread reads.
 */
#include "Voicemail/VoicemailConfiguration.h"

#include "runtime/StringUtils.h"

namespace zyn {

const char* configTypeToString(ConfigType type) {
    switch (type) {
        case ConfigType::User:
            return "User";
        case ConfigType::UserPin:
            return "User Pin";
        case ConfigType::UserPassword:
            return "User Password";
    }
    // Reached only by a number outside the enumeration, since the switch covers all three kinds.
    return "Unknown";
}

VoicemailConfiguration::~VoicemailConfiguration() {
    for (auto& [key, value] : strings_) secureClear(value);
}

bool VoicemailConfiguration::getBool(const std::string& key, bool& value) const {
    const auto found = bools_.find(key);
    if (found == bools_.end()) return false;
    value = found->second;
    return true;
}

bool VoicemailConfiguration::getString(const std::string& key, std::string& value) const {
    const auto found = strings_.find(key);
    if (found == strings_.end()) return false;
    value = found->second;
    return true;
}

void VoicemailConfiguration::setBool(const std::string& key, bool value) {
    bools_[key] = value;
}

void VoicemailConfiguration::setString(const std::string& key, std::string value) {
    std::string& held = strings_[key];
    // Wiped before the assignment, because a longer text can move the string to a new buffer and
    // free the old one.
    secureClear(held);
    // Copied, not moved: a moved-from short text keeps its bytes where the wipe cannot see them.
    held.assign(value);
    secureClear(value);
}

}  // namespace zyn
