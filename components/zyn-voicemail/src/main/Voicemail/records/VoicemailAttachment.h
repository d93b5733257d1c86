#pragma once

#include <memory>
#include <string>

#include "runtime/Data.h"

namespace zyn {

// A downloaded attachment of a message: its audio, or the text of its transcription.
class VoicemailAttachment {
public:
    virtual ~VoicemailAttachment() = default;

    // Empty when no bytes were set.
    virtual DataPtr getData() const = 0;
    virtual bool isTranscription() const = 0;
    virtual std::string getTranscription() const = 0;
};

using VoicemailAttachmentPtr = std::shared_ptr<VoicemailAttachment>;

// The attachment as the store reloads it. Filled by one thread before it is shared, then only read.
class SimpleVoicemailAttachment : public VoicemailAttachment {
public:
    DataPtr getData() const override { return data_; }
    bool isTranscription() const override { return isTranscription_; }
    std::string getTranscription() const override { return transcription_; }

    void setData(DataPtr data) { data_ = std::move(data); }
    void setTranscription(std::string transcription) { transcription_ = std::move(transcription); }
    void setIsTranscription(bool isTranscription) { isTranscription_ = isTranscription; }

private:
    DataPtr data_;
    std::string transcription_;
    bool isTranscription_ = false;
};

// An attachment downloaded from the server, as distinct from one reloaded from the store.
class KuvoVMRESTVoicemailAttachment : public SimpleVoicemailAttachment {};

}  // namespace zyn
