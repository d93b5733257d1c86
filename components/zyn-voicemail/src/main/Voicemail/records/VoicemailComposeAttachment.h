#pragma once

#include <memory>
#include <string>

#include "runtime/Data.h"

namespace zyn {

// The recorded audio of an outgoing message: either bytes or the path of a WAV file, never both. Filled by the
// adapter before it hands the composition on, then only read by the send and forward workers.
class VoicemailComposeAttachment {
public:
    virtual ~VoicemailComposeAttachment() = default;

    // True when the audio is the file at getFilePath, false when it is getData.
    bool getIsFile() const { return isFile_; }
    DataPtr getData() const { return data_; }
    std::string getFilePath() const { return filePath_; }

    // Forgets the path.
    void setData(DataPtr data) {
        data_ = std::move(data);
        filePath_.clear();
        isFile_ = false;
    }
    // Drops the bytes.
    void setFilePath(std::string filePath) {
        data_.reset();
        filePath_ = std::move(filePath);
        isFile_ = true;
    }

private:
    bool isFile_ = false;
    DataPtr data_;
    std::string filePath_;
};

using VoicemailComposeAttachmentPtr = std::shared_ptr<VoicemailComposeAttachment>;

}  // namespace zyn
