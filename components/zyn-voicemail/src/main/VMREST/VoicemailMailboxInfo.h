/*
 * Carries a mailbox's size, quotas and exceeded flags as plain values, with no checks, locks or
 * arithmetic between them.
 */
#pragma once

#include <cstdint>
#include <memory>

namespace zyn {

// The mailbox's size and quotas as the server reports them. Filled by one thread before it is handed on.
class VoicemailMailboxInfo {
public:
    std::int32_t getCurrentSizeInBytes() const { return currentSizeInBytes_; }
    std::int32_t getWarningQuota() const { return warningQuota_; }
    std::int32_t getReceiveQuota() const { return receiveQuota_; }
    std::int32_t getSendQuota() const { return sendQuota_; }
    // The flags are stored as set, never worked out from size and quota: on a new object,
    // setCurrentSizeInBytes(200) and setWarningQuota(100) leave this false until its own setter is
    // called.
    bool getIsWarningQuotaExceeded() const { return isWarningQuotaExceeded_; }
    bool getIsReceiveQuotaExceeded() const { return isReceiveQuotaExceeded_; }
    bool getIsSendQuotaExceeded() const { return isSendQuotaExceeded_; }

    void setCurrentSizeInBytes(std::int32_t value) { currentSizeInBytes_ = value; }
    void setWarningQuota(std::int32_t value) { warningQuota_ = value; }
    void setReceiveQuota(std::int32_t value) { receiveQuota_ = value; }
    void setSendQuota(std::int32_t value) { sendQuota_ = value; }
    void setIsWarningQuotaExceeded(bool value) { isWarningQuotaExceeded_ = value; }
    void setIsReceiveQuotaExceeded(bool value) { isReceiveQuotaExceeded_ = value; }
    void setIsSendQuotaExceeded(bool value) { isSendQuotaExceeded_ = value; }

private:
    // Signed 32 bits hold at most 2147483647, one byte short of 2 GiB. A value that was never set
    // reads as 0, the same as a reported 0.
    std::int32_t currentSizeInBytes_ = 0;
    std::int32_t warningQuota_ = 0;
    std::int32_t receiveQuota_ = 0;
    std::int32_t sendQuota_ = 0;
    bool isWarningQuotaExceeded_ = false;
    bool isReceiveQuotaExceeded_ = false;
    bool isSendQuotaExceeded_ = false;
};

using VoicemailMailboxInfoPtr = std::shared_ptr<VoicemailMailboxInfo>;

}  // namespace zyn
