// A voicemail's header record as it might come back damaged: nineteen lines or not, any bytes. The voicemail must
// take it without harm, and what it then writes must read back the same.

#include <algorithm>
#include <memory>
#include <string>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemail.h"
#include "support/FuzzSupport.h"

namespace {

using fuzz::require;

// Checked as a count of line feeds, so the last line needs its own feed too.
constexpr std::size_t kLines = 19;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::logEverything();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto voicemail = std::make_shared<zyn::KuvoVMRESTVoicemail>();
    voicemail->setHeaderData(std::make_shared<zyn::Data>(data, static_cast<std::uint32_t>(size), false));
    // An empty record leaves the voicemail without a message, and the run ends here because the
    // steps below need a written record.
    if (size == 0) {
        require(!voicemail->getMessage(), "an empty header record sets nothing");
        return 0;
    }
    // The comparison starts from the voicemail's own output, not from the input, since a damaged
    // input need not equal what is written for it. The text is a view into this data, so the
    // header must outlive it.
    const zyn::DataPtr header = voicemail->getHeaderData();
    const std::string_view text = header->view();
    // Both halves are needed: nineteen feeds followed by a stray "x" pass the count but fail the
    // ending.
    require(std::count(text.begin(), text.end(), '\n') == kLines && text.ends_with('\n'),
            "a header record is nineteen lines, each ended by a line feed");

    auto copy = std::make_shared<zyn::KuvoVMRESTVoicemail>();
    copy->setHeaderData(header);
    require(copy->getHeaderData()->view() == text, "a header record reads back as it was written");
    // Equal texts alone would not show a field that the record drops, so the getters of both
    // voicemails are compared as well.
    require(copy->getUniqueIdentifier() == voicemail->getUniqueIdentifier() &&
                copy->getUniqueStorageIdentifier() == voicemail->getUniqueStorageIdentifier() &&
                copy->getSubject() == voicemail->getSubject() && copy->isRead() == voicemail->isRead() &&
                copy->isDeleted() == voicemail->isDeleted() && copy->isUrgent() == voicemail->isUrgent() &&
                copy->isExclusive() == voicemail->isExclusive() && copy->isSecure() == voicemail->isSecure() &&
                copy->getDuration() == voicemail->getDuration() && copy->getImapUid() == voicemail->getImapUid() &&
                copy->getFolderName() == voicemail->getFolderName() &&
                copy->getCallerNumber() == voicemail->getCallerNumber(),
            "a voicemail made from the record again is the same");
    // Both pointers are tested before the year and second are read through them.
    const auto date = voicemail->getDate();
    const auto copyDate = copy->getDate();
    require(date && copyDate && date->getYear() == copyDate->getYear() && date->getSecond() == copyDate->getSecond(),
            "the arrival time survives the header record");
    return 0;
}
