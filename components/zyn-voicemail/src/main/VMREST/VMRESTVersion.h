#pragma once

#include <memory>
#include <string>

namespace zyn {

// The server's answer about itself: its product name and its dotted version, both as sent.
class VMRESTVersion {
public:
    std::string getName() const { return name_; }
    std::string getVersion() const { return version_; }

    void setName(std::string name) { name_ = std::move(name); }
    void setVersion(std::string version) { version_ = std::move(version); }

private:
    std::string name_;
    std::string version_;
};

using VMRESTVersionPtr = std::shared_ptr<VMRESTVersion>;

}  // namespace zyn
