/*
 * Lets four threads work on two stores over one database file, then opens a third store and checks
 * what the file holds. The writers use separate identifiers, so the final content follows from the
 * round numbers alone, however the threads interleave.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "StorageTestSupport.h"

namespace storagetest {
namespace {

using StorageConcurrencyTest = StorageTest;

// Two stores on one file, as while a reconnect replaces the store, with writers and readers on each.
TEST_F(StorageConcurrencyTest, ServesReadersAndWritersOfTwoStoresOnOneFileAtOnce) {
    constexpr int kRounds = 12;
    const auto first = open();
    const auto second = open();
    const auto played = makeVoicemail("m-played", 1);
    // Must be stored before the threads start, since two of them rely on it.
    first->addVoicemail(played);
    const std::vector<std::string> recording{std::string(5000, 'x'), std::string(5000, 'y')};
    std::atomic<bool> partialSeen = false;

    std::vector<std::thread> threads;
    // Adds and removes messages one by one, and changes their state as the source's workers do.
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
            const auto voicemail = makeVoicemail("m-single-" + std::to_string(round), 2);
            first->addVoicemail(voicemail);
            voicemail->setRead(false);
            first->updateVoicemailInStorage(voicemail);
            // Odd rounds remove the message through a new object with the same identifier, so even
            // rounds remain.
            if (round % 2) first->removeVoicemail(makeVoicemail(voicemail->getUniqueIdentifier()));
        }
    });
    // Writes sets through the other store.
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
            StorageObjectSet batch;
            for (int index = 0; index < 5; ++index)
                batch.insert(makeVoicemail("m-batch-" + std::to_string(round) + "-" + std::to_string(index), 1));
            second->addVoicemails(batch);
            if (round % 3 == 0) second->removeVoicemails(batch);
        }
    });
    // Rewrites one recording while another thread plays it: it is there whole, or not at all.
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
            EXPECT_TRUE(first->setAudioAttachmentsforVoicemail(audio(recording), played));
            // Removes the recording in rounds 1, 5 and 9. The last round, 11, writes it again, so
            // it must be there at the end.
            if (round % 4 == 1) {
                EXPECT_TRUE(first->removeAudioAttachmentsForVoicemail(played));
            }
        }
    });
    threads.emplace_back([&] {
        for (int round = 0; round < 3 * kRounds; ++round) {
            const auto bytes = bytesOf(first->getAudioAttachmentsForVoicemail(played));
            // An empty result is allowed, as the recording may just have been removed; a part of
            // it is not.
            if (!bytes.empty() && bytes != recording) partialSeen = true;
            first->getVoicemails();
            first->isVoicemailInStorage(played);
            second->getStorageObjectCount();
        }
    });
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(partialSeen);

    const auto reopened = open();
    // Works out the survivors: m-played, 6 even single rounds, and 8 batch rounds of 5, which
    // makes 47.
    std::vector<std::string> expected{"m-played"};
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) expected.push_back("m-single-" + std::to_string(round));
        if (round % 3 != 0)
            for (int index = 0; index < 5; ++index)
                expected.push_back("m-batch-" + std::to_string(round) + "-" + std::to_string(index));
    }
    // Text order differs from number order: m-single-10 comes before m-single-2.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(idsOf(reopened->getVoicemails()), expected);
    EXPECT_EQ(bytesOf(reopened->getAudioAttachmentsForVoicemail(played)), recording);
    for (const auto& object : reopened->getVoicemails()) {
        const auto voicemail = std::dynamic_pointer_cast<KuvoVMRESTVoicemail>(object);
        // Single messages were made with two recipients, batch messages and m-played with one, so
        // lost or doubled rows show here.
        EXPECT_EQ(voicemail->getRecipients().size(),
                  voicemail->getUniqueIdentifier().rfind("m-single", 0) == 0 ? 2u : 1u)
            << voicemail->getUniqueIdentifier();
        // The read flag was cleared only after the message was added, so this proves that the
        // update reached the file.
        if (voicemail->getUniqueIdentifier().rfind("m-single", 0) == 0) {
            EXPECT_FALSE(voicemail->isRead());
        }
    }
}

}  // namespace
}  // namespace storagetest
