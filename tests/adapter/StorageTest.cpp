/*
 * Checks where the voicemail adapter puts a user's message store on disk and what a data reset
 * does with it. A store is asked for in one of three ways: with a given user name, through the
 * adapter's own provider, or through the provider that a signed-in source holds. The tests then
 * look at the files under the fixture's data directory, at the captured log and at the adapter's
 * file paths. The voicemail pool and the source manager are process-wide singletons, so a test
 * that stops the pool or adds sources has to see them restored before it ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AdapterFixture.h"
#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSource.h"
#include "Voicemail/VoicemailManager.h"
#include "VoicemailUtils/VoicemailUtils.h"
#include "support/LogCapture.h"

namespace adaptertest {
namespace {

namespace fs = std::filesystem;

class Storage : public AdapterFixture {
protected:
    Storage() {
        configure("VVM_Mailstore_Server_0", "vm1.test");
        adapter->initVoicemailParams();
    }

    // Permission bits of the path itself: lstat does not follow a link. A path that cannot be read
    // gives 0, which fails a comparison with 0700 instead of passing by chance.
    static unsigned mode(const std::string& path) {
        struct stat status {};
        return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
    }
    // The names in a directory, with those of its subdirectories ("a/b").
    static std::vector<std::string> tree(const std::string& directory) {
        std::vector<std::string> names;
        std::error_code ignored;
        // The overloads with an error code do not throw: a directory that is missing or cannot be
        // read turns the iterator into the end, so the result is empty. Tests rely on this when
        // they look into a directory that may not exist.
        for (fs::recursive_directory_iterator entry(directory, ignored), end; entry != end; entry.increment(ignored)) {
            names.push_back(fs::relative(entry->path(), directory).string());
        }
        // Directory order is unspecified; sorting makes the result comparable with an expected
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string voicemailDirectory() const { return data / "Voicemail"; }
    // The store that a sign-in as `user` gives its source.
    zyn::VoicemailStoragePtr storeFor(const std::string& user) {
        return Access::storeFor(*adapter, user, zyn::SecureString("secret"));
    }
};

TEST_F(Storage, MakesTheUsersDirectoryForOwnerOnlyWithTheStoreInIt) {
    test::LogCapture log;

    ASSERT_TRUE(storeFor("alice"));
    const std::string user = voicemailDirectory() + "/alice@vm1.test";
    ASSERT_TRUE(fs::is_directory(user));
    EXPECT_EQ(mode(voicemailDirectory()), 0700u);
    EXPECT_EQ(mode(user), 0700u);
    bool storeInIt = false;
    // rfind with position 0 is a prefix test, so a file whose name goes on after "alice.db" counts
    // as the store too.
    for (const auto& name : tree(user)) storeInIt = storeInIt || name.rfind("alice.db", 0) == 0;
    EXPECT_TRUE(storeInIt);

    // Each connect gets a new store; the directory is made once.
    ASSERT_TRUE(storeFor("alice"));
    EXPECT_EQ(log.count("Directory for voicemail user doesn't exist, creating it"), 1);
    EXPECT_EQ(Access::perUserFile(*adapter, "alice", ".xml"), user + "/alice.xml");
}

// The user is looked up again at each request: after the switch from alice to bob the same adapter
// gives a store in bob's directory, with no new initialisation in between.
TEST_F(Storage, TheAdaptersOwnStoreIsThatOfTheUserTheCredentialsGiveNow) {
    EXPECT_FALSE(adapter->provideStorage());  // no credentials yet
    for (const std::string user : {"alice", "bob"}) {
        giveCredentials(user, "secret");
        ASSERT_TRUE(adapter->provideStorage()) << user;
        EXPECT_TRUE(fs::is_directory(voicemailDirectory() + "/" + user + "@vm1.test")) << user;
    }
}

TEST_F(Storage, NamesThatLeadOutOfTheVoicemailDirectoryGetNoDirectoryAndNoStore) {
    struct Case {
        std::string user;
        std::string server;
    };
    // Judged after the dots are resolved, on user and server joined. "a/../../alice" goes down one
    // level and up two, ending beside the voicemail directory. For the server "x/../../../y",
    // "alice@x" is one level down and the three steps up end above the data directory. With ".."
    // and "/../..", "..@" is an ordinary name, and the path ends at the data directory itself.
    const std::vector<Case> cases = {
        {"../alice", "vm1.test"}, {"a/../../alice", "vm1.test"}, {"/tmp/alice", "vm1.test"}, {"alice", "x/../../../y"},
        {"..", "/../.."},         {"./../alice", "vm1.test"},
    };
    for (const auto& [user, server] : cases) {
        Access::serverName(*adapter) = server;
        EXPECT_FALSE(storeFor(user)) << user << " @ " << server;
        EXPECT_TRUE(Access::perUserFile(*adapter, user, ".xml").empty()) << user << " @ " << server;
    }
    // Refusal has to come before anything is created: not even the voicemail directory may be left
    // behind.
    EXPECT_EQ(tree(data.path()), std::vector<std::string>{});
}

// The counterpart of the refused names: a slash, or dots that stay below the voicemail directory,
// are no reason to refuse. "..alice" merely begins with dots and is a plain name.
TEST_F(Storage, NamesThatOnlyAddLevelsAreUsedAsTheyAre) {
    // A backslash is part of a file name here, not a separator.
    for (const std::string user : {"team/alice", "dom\\alice", "a/../alice", "..alice"}) {
        EXPECT_TRUE(storeFor(user)) << user;
        const std::string directory = voicemailDirectory() + "/" + user + "@vm1.test";
        ASSERT_TRUE(fs::is_directory(directory)) << user;
        // The store's file is named after the user, levels and all.
        const std::string file = fs::path(user + ".db").lexically_normal().string();
        bool stored = false;
        for (const auto& name : tree(directory)) stored = stored || name.rfind(file, 0) == 0;
        EXPECT_TRUE(stored) << user;
    }
}

TEST_F(Storage, TheTestInboxFolderTakesThePlaceOfTheVoicemailDirectory) {
    configure("VVM_Mailstore_TestInboxFolderName", data / "test-inbox");
    // The constructor has already initialised the adapter without this setting, so the parameters
    // must be read again for the folder to take effect.
    adapter->initVoicemailParams();
    ASSERT_TRUE(storeFor("alice"));
    EXPECT_TRUE(fs::is_directory(data / "test-inbox/alice@vm1.test"));

    adapter->resetData();
    EXPECT_FALSE(fs::exists(data / "test-inbox"));
}

// Two sign-ins, as alice and then as bob, whose sources have not connected yet (the pool drops their tasks). Should
// alice's source connect now, late, it must get alice's store or none: never bob's, which would show it bob's cached
// messages and write alice's into bob's file.
TEST_F(Storage, AnEarlierSignInsSourceNeverGetsTheNextUsersStore) {
    adapter->initializeVoicemailServerHealth();
    const auto pool = zyn::VoicemailUtils::getInstance();
    pool->setStopping(true);
    giveCredentials("alice", "alice-pw");
    adapter->registerClientBlocking();
    const auto first = Access::source(*adapter);
    ASSERT_TRUE(first);
    // Held weakly so that the test does not itself keep the first sign-in's provider alive once
    // the second sign-in has replaced it.
    const std::weak_ptr<zyn::VoicemailStorageProvider> firstStorage = first->getStorageProvider();
    giveCredentials("bob", "bob-pw");
    adapter->registerClientBlocking();
    const auto second = Access::source(*adapter);
    ASSERT_TRUE(second && second != first);
    pool->setStopping(false);

    // False also when the user has no directory yet, since tree() is then empty.
    const auto storeOf = [&](const std::string& user) {
        for (const auto& name : tree(voicemailDirectory() + "/" + user + "@vm1.test")) {
            if (name.rfind(user + ".db", 0) == 0) return true;
        }
        return false;
    };
    // Both outcomes are allowed: the provider is gone and alice's source gets no store, or it
    // still exists and must open alice's file.
    if (const auto provider = firstStorage.lock()) {
        EXPECT_TRUE(provider->provideStorage());
        EXPECT_TRUE(storeOf("alice"));
    }
    // Has to be checked before the second provider is asked, because that request makes bob's
    // store rightfully.
    EXPECT_FALSE(storeOf("bob"));
    const auto provider = second->getStorageProvider().lock();
    ASSERT_TRUE(provider);
    EXPECT_TRUE(provider->provideStorage());
    EXPECT_TRUE(storeOf("bob"));

    // The manager outlives the test, so sources left in it would be seen by later tests.
    zyn::VoicemailManager::getInstance()->removeVoicemailSources({first, second});
}

TEST_F(Storage, ResetRemovesEveryUsersDirectoryAndFollowsNoLink) {
    for (const std::string user : {"alice", "bob"}) ASSERT_TRUE(storeFor(user));
    Access::serverName(*adapter) = "vm2.test";
    ASSERT_TRUE(storeFor("bob"));
    ASSERT_EQ(std::count_if(fs::directory_iterator(voicemailDirectory()), fs::directory_iterator(),
                            [](const auto&) { return true; }),
              3);
    // What links below the directory point to stays.
    fs::create_directories(data / "outside/kept");
    test::writeFile(data / "outside/kept/file", "keep");
    fs::create_directory_symlink(data / "outside", voicemailDirectory() + "/link");

    adapter->resetData();
    EXPECT_FALSE(fs::exists(voicemailDirectory()));
    EXPECT_EQ(test::readFile(data / "outside/kept/file"), "keep");
}

TEST_F(Storage, ResetOfALinkedVoicemailDirectoryRemovesTheLinkAlone) {
    fs::create_directories(data / "elsewhere/alice@vm1.test");
    test::writeFile(data / "elsewhere/alice@vm1.test/file", "keep");
    // Possible because initialisation does not create the voicemail directory; the link takes its
    // place before any store is asked for.
    fs::create_directory_symlink(data / "elsewhere", voicemailDirectory());

    adapter->resetData();
    // symlink_status looks at the link itself, so a link left dangling would still fail this
    // check.
    EXPECT_FALSE(fs::exists(fs::symlink_status(voicemailDirectory())));
    EXPECT_EQ(test::readFile(data / "elsewhere/alice@vm1.test/file"), "keep");
}

TEST_F(Storage, ResetWithoutTheDirectoryOnlyWarnsAndLeavesThePoolWorking) {
    test::LogCapture log;
    adapter->resetData();
    EXPECT_TRUE(log.contains("User directory doesn't exists"));
    // The pool is shared by the whole process: left stopping, it would drop the tasks of later
    // sign-ins.
    EXPECT_FALSE(zyn::VoicemailUtils::getInstance()->isStopping());
}

TEST_F(Storage, ResetTakesTheStoppedSourcesOutOfTheManager) {
    const auto manager = zyn::VoicemailManager::getInstance();
    const zyn::VoicemailSourcePtr source = zyn::KuvoVMRESTVoicemailSource::create();
    manager->addVoicemailSources({source});
    ASSERT_TRUE(storeFor("alice"));

    adapter->resetData();
    // A stopped source left in the manager would make the next sign-in's messages duplicates of its dead ones.
    EXPECT_TRUE(manager->getVoicemailSources().empty());
    EXPECT_FALSE(fs::exists(voicemailDirectory()));
    EXPECT_FALSE(zyn::VoicemailUtils::getInstance()->isStopping());
}

}  // namespace
}  // namespace adaptertest
