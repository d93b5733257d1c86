#pragma once

#include <memory>
#include <string>

namespace zyn {

// Where on the server the bytes of one attachment can be fetched.
class VoicemailAttachmentURI {
public:
    virtual ~VoicemailAttachmentURI() = default;

    virtual std::string getURI() const = 0;
    virtual std::string getContentType() const = 0;
};

using VoicemailAttachmentURIPtr = std::shared_ptr<VoicemailAttachmentURI>;

// Made from the server's attachment descriptors; filled by one thread before it is shared, then only read.
class KuvoVMRESTVoicemailAttachmentURI : public VoicemailAttachmentURI {
public:
    std::string getURI() const override { return uri_; }
    std::string getContentType() const override { return contentType_; }

    void setURI(std::string uri) { uri_ = std::move(uri); }
    void setContentType(std::string contentType) { contentType_ = std::move(contentType); }

private:
    std::string uri_;
    std::string contentType_;
};

}  // namespace zyn
