#pragma once

#include <memory>
#include <string>

namespace zyn {

// One attachment of a message as the server lists it. Filled by one thread before it is handed on.
class VMRESTAttachment {
public:
    // Where the attachment's bytes are fetched.
    std::string getURI() const { return uri_; }
    std::string getContentType() const { return contentType_; }
    std::string getContentTransferEncoding() const { return contentTransferEncoding_; }
    std::string getContentDisposition() const { return contentDisposition_; }

    void setURI(std::string uri) { uri_ = std::move(uri); }
    void setContentType(std::string contentType) { contentType_ = std::move(contentType); }
    void setContentTransferEncoding(std::string encoding) { contentTransferEncoding_ = std::move(encoding); }
    void setContentDisposition(std::string disposition) { contentDisposition_ = std::move(disposition); }

private:
    std::string uri_;
    std::string contentType_;
    std::string contentTransferEncoding_;
    std::string contentDisposition_;
};

using VMRESTAttachmentPtr = std::shared_ptr<VMRESTAttachment>;

}  // namespace zyn
