/*
 * Declares the receiver that stands between a voicemail source and the VoicemailAdapter. Starting,
 * stopping, sending, forwarding, fetching and notification each have a success and a failure
 * report, while expunging and becoming invalid have one report each. The weak adapter reference
 * given at construction is the only state, so no callback depends on an earlier one.
 */
#pragma once

#include <memory>

#include "Voicemail/VoicemailSourceObserver.h"

namespace ZynUnified {

// A forward declaration is enough for a weak pointer; the source file needs the full class, since
// it takes pointers to its methods.
class VoicemailAdapter;

// Hands the reports of the adapter's voicemail source to the adapter, as tasks on the services dispatcher. Holds
// the adapter weakly. Called on the threads where the source reports.
class VoicemailSourceObserver : public zyn::VoicemailSourceObserver {
public:
    explicit VoicemailSourceObserver(std::weak_ptr<VoicemailAdapter> adapter);
    ~VoicemailSourceObserver() override;

    // Keep override on these methods: the interface has empty default bodies, so without it a
    // signature that no longer matched would compile and the report would be silently dropped.
    void voicemailSourceDidStart(std::shared_ptr<zyn::VoicemailSource> source,
                                 const zyn::VoicemailContactPtr& user) override;
    void voicemailSourceStartDidFail(std::shared_ptr<zyn::VoicemailSource> source, const zyn::ErrorPtr& error) override;
    void voicemailSourceDidStop(std::shared_ptr<zyn::VoicemailSource> source) override;
    void voicemailSourceStopDidFail(std::shared_ptr<zyn::VoicemailSource> source, const zyn::ErrorPtr& error) override;
    void voicemailSourceDidExpungeDeletedVoicemails(std::shared_ptr<zyn::VoicemailSource> source) override;
    void voicemailSourceDidSendVoicemail(std::shared_ptr<zyn::VoicemailSource> source,
                                         const zyn::VoicemailComposePtr& compose) override;
    void voicemailSourceSendVoicemailDidFail(std::shared_ptr<zyn::VoicemailSource> source, const zyn::ErrorPtr& error,
                                             const zyn::VoicemailComposePtr& compose) override;
    void voicemailSourceDidForwardVoicemail(std::shared_ptr<zyn::VoicemailSource> source,
                                            const zyn::VoicemailComposePtr& compose) override;
    void voicemailSourceForwardVoicemailDidFail(std::shared_ptr<zyn::VoicemailSource> source,
                                                const zyn::ErrorPtr& error,
                                                const zyn::VoicemailComposePtr& compose) override;
    void voicemailSourceDidBecomeInvalid(std::shared_ptr<zyn::VoicemailSource> source,
                                         const zyn::ErrorPtr& error) override;
    void voicemailSourceDidFinishFetchingVoicemails(std::shared_ptr<zyn::VoicemailSource> source) override;
    void voicemailSourceFinishFetchingVoicemailsDidFail(std::shared_ptr<zyn::VoicemailSource> source,
                                                        const zyn::ErrorPtr& error) override;
    void voicemailSourceDidStartNotification(std::shared_ptr<zyn::VoicemailSource> source) override;
    void voicemailSourceStartNotificationDidFail(std::shared_ptr<zyn::VoicemailSource> source,
                                                 const zyn::ErrorPtr& error) override;

private:
    // Set once and const, so callbacks on several source threads can read it without a lock.
    const std::weak_ptr<VoicemailAdapter> adapter_;
};

}  // namespace ZynUnified
