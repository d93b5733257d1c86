#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "netutils/Cookie.h"

namespace zyn {

// What one session keeps across restarts of the client, in one encrypted XML file per user: the server host the
// content belongs to, the session cookies and the notification subscription id, each with its validity window, and
// whether the notification endpoint is reached over SSL. Mirrored in memory; the readers answer from memory.
//
// Safe to call from any thread: pool workers, the notification work thread and the thread that sets the file up.
// The file is read once, by the constructor, and rewritten whole by every setter that is asked to save.
class VMRESTSessionStorage {
public:
    // The part of the cache that an operation or a file element concerns. The values are bits.
    enum class StorageType : std::int32_t {
        Other = 1,
        Cookies = 2,
        Subscription = 4,
        SSLCapability = 8,
        Host = 16,
    };

    // How the notification endpoint is reached. Written to the file as "UNKNOWN", "SSL" and "NOSSL".
    enum class SSLCapability : std::int32_t {
        Unknown = 1,  // not probed yet
        SSL = 2,
        NoSSL = 4,
    };

    // Loads the file at `path`. A missing or damaged file leaves the cache empty.
    explicit VMRESTSessionStorage(const std::string& path);
    // Writes nothing.
    ~VMRESTSessionStorage();
    VMRESTSessionStorage(const VMRESTSessionStorage&) = delete;
    VMRESTSessionStorage& operator=(const VMRESTSessionStorage&) = delete;

    // The setters change nothing, in memory or on disk, once the storage is disabled. With `save` a setter that
    // changed something rewrites the file.

    // Another host than the stored one (compared exactly) first clears every cache, with a save of its own.
    void setHost(const std::string& host, bool save);
    // How long stored cookies (StorageType::Cookies) or a stored id (StorageType::Subscription) stay valid.
    void setIntervel(std::int32_t seconds, StorageType type, bool save);
    void setSSLCapability(SSLCapability capability, bool save);
    // Also the same id again restarts its validity window, though only a new id is saved.
    void setSubscriptionID(const std::string& id, bool save);
    // Each cookie replaces every stored one of the same name, whatever its path, and goes to the end; the cookies'
    // validity window starts again. An empty list changes nothing. Cookies without a name are ignored.
    void updateCookies(const std::vector<common::Cookie>& cookies, bool save);
    // Restarts the cookies' validity window too.
    void clearCookies(bool save);
    // Forgets cookies, subscription id and SSL capability, and saves; the host and the intervals stay.
    void cleanAllCache();
    // For good: from now on no setter changes anything. The readers go on working.
    void disableStorageCap();

    SSLCapability getSSLCapability() const;
    // False, `cookies` untouched, when there are none or their window has passed.
    bool getValidCookies(std::vector<common::Cookie>& cookies) const;
    // False, `id` untouched, when there is none or its window has passed.
    bool getValidSubscriptionID(std::string& id) const;
    // Seconds left in the window of the cookies or of the id, from 0 up to the interval; 0 for other types.
    std::int32_t getRemainingValidTime(StorageType type) const;
    bool isSameHost(const std::string& host) const;
    // Whether the cookies or the id are there and within their window; false for other types.
    bool isStorageValid(StorageType type) const;

private:
    class Impl;
    const std::shared_ptr<Impl> impl_;
    // Read and written without a lock.
    std::atomic<bool> disabled_{false};

    bool refusedWhileDisabled() const;
};

using VMRESTSessionStoragePtr = std::shared_ptr<VMRESTSessionStorage>;

}  // namespace zyn
