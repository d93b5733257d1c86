#pragma once

#include <memory>

#include "Voicemail/VoicemailConfigurationManager.h"
#include "VoicemailUtils/VoicemailTask.h"

namespace zyn {

class VMRESTSession;

// The user's settings on the server of one session. Each request is a task on the voicemail pool, which holds the
// manager (and so the session) until it has run; the listeners hear of it on that pool worker. Always owned by a
// shared pointer. While the pool stops, requests are dropped without a word.
class VMRESTVoicemailConfigurationManager : public VoicemailConfigurationManager,
                                            public std::enable_shared_from_this<VMRESTVoicemailConfigurationManager> {
public:
    explicit VMRESTVoicemailConfigurationManager(std::shared_ptr<VMRESTSession> session)
        : session_(std::move(session)) {}

    void retrieveConfiguration(ConfigType type) override;
    void updateConfiguration(const VoicemailConfigurationPtr& configuration) override;

    class RetrieveConfigurationHandler : public VoicemailTask {
    public:
        RetrieveConfigurationHandler(std::shared_ptr<VMRESTVoicemailConfigurationManager> manager, ConfigType type)
            : manager_(std::move(manager)), type_(type) {}
        void execute() override;

    private:
        const std::shared_ptr<VMRESTVoicemailConfigurationManager> manager_;
        const ConfigType type_;
    };

    class UpdateConfigurationHandler : public VoicemailTask {
    public:
        UpdateConfigurationHandler(std::shared_ptr<VMRESTVoicemailConfigurationManager> manager,
                                   VoicemailConfigurationPtr configuration)
            : manager_(std::move(manager)), configuration_(std::move(configuration)) {}
        void execute() override;

    private:
        const std::shared_ptr<VMRESTVoicemailConfigurationManager> manager_;
        const VoicemailConfigurationPtr configuration_;
    };

private:
    const std::shared_ptr<VMRESTSession> session_;
};

}  // namespace zyn
