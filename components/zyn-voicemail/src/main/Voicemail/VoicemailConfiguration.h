#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace zyn {

// The kinds of user settings that can be read from or written to the server.
enum class ConfigType : std::int32_t {
    User = 0,          // ConfigKey::ListInDirectory
    UserPin = 1,       // ConfigKey::UserPin
    UserPassword = 2,  // ConfigKey::UserOldPassword and ConfigKey::UserNewPassword
};

// The name of the kind for log lines.
const char* configTypeToString(ConfigType type);

// The keys under which a configuration carries its values.
namespace ConfigKey {
inline constexpr const char* ListInDirectory = "ListInDirectory";
inline constexpr const char* UserPin = "UserPin";
inline constexpr const char* UserOldPassword = "UserOldPassword";
inline constexpr const char* UserNewPassword = "UserNewPassword";
}  // namespace ConfigKey

// One settings item of the signed-in user. Filled by one thread before it is shared. Text values may be a PIN or
// passwords, so they are wiped when replaced and when the record goes.
class VoicemailConfiguration {
public:
    explicit VoicemailConfiguration(ConfigType type) : type_(type) {}
    ~VoicemailConfiguration();
    VoicemailConfiguration(const VoicemailConfiguration&) = delete;
    VoicemailConfiguration& operator=(const VoicemailConfiguration&) = delete;

    ConfigType getType() const { return type_; }

    // False, and `value` untouched, when the key has no value of that kind.
    bool getBool(const std::string& key, bool& value) const;
    bool getString(const std::string& key, std::string& value) const;

    void setBool(const std::string& key, bool value);
    void setString(const std::string& key, std::string value);

private:
    const ConfigType type_;
    std::map<std::string, bool> bools_;
    std::map<std::string, std::string> strings_;
};

using VoicemailConfigurationPtr = std::shared_ptr<VoicemailConfiguration>;

}  // namespace zyn
