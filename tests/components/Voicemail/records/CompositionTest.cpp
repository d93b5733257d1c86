/*
 * Checks that setting a compose attachment's bytes or its path discards the other one, and that a
 * new composition carries no flags, subject, recipients or attachment.
 */
#include <gtest/gtest.h>

#include "Voicemail/records/VoicemailCompose.h"

namespace {

TEST(VoicemailComposeAttachment, HoldsEitherBytesOrAPathNeverBoth) {
    zyn::VoicemailComposeAttachment attachment;
    EXPECT_FALSE(attachment.getIsFile());
    const auto audio = std::make_shared<zyn::Data>(std::string("RIFF"));

    attachment.setData(audio);
    attachment.setFilePath("recordings/greeting.wav");
    EXPECT_TRUE(attachment.getIsFile());
    EXPECT_EQ(attachment.getFilePath(), "recordings/greeting.wav");
    EXPECT_FALSE(attachment.getData());

    // The switch is tried in the other direction too: what is set last wins, and the old path is
    // emptied rather than kept beside the bytes.
    attachment.setData(audio);
    EXPECT_FALSE(attachment.getIsFile());
    EXPECT_EQ(attachment.getFilePath(), "");
    EXPECT_EQ(attachment.getData(), audio);
}

TEST(VoicemailCompose, StartsAsAPlainMessageWithoutRecipientsOrAudio) {
    const zyn::VoicemailCompose compose;
    EXPECT_FALSE(compose.getExclusive() || compose.getSecure() || compose.getPriority() || compose.getReadReceipt());
    EXPECT_EQ(compose.getSubject(), "");
    EXPECT_TRUE(compose.getTo().empty() && compose.getCc().empty() && compose.getBcc().empty());
    EXPECT_FALSE(compose.getAttachment());
}

}  // namespace
