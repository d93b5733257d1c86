#include "VMREST/VMRESTSessionStorage.h"

#include <libxml/chvalid.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string_view>

#include "VMREST/VMRESTXmlWalk.h"
#include "Voicemail/records/Decimal.h"
#include "VoicemailUtils/ComponentLog.h"
#include "coreutils/FileUtils.h"
#include "coreutils/TimeUtils.h"
#include "runtime/Data.h"
#include "runtime/Mutex.h"
#include "runtime/SecureString.h"
#include "runtime/StringUtils.h"
#include "securestorage/EncryptFileUtils.h"

namespace zyn {
namespace {

using Type = VMRESTSessionStorage::StorageType;
using Capability = VMRESTSessionStorage::SSLCapability;

constexpr auto kFileCategory = storage::FileCategoryType::Session;

constexpr const char* kRootElement = "SessionStorage";
constexpr const char* kCookieItemElement = "CookieItem";
constexpr const char* kSubscriptionIdElement = "SubscriptionID";
constexpr const char* kUpdateTimeAttribute = "updateTime";
constexpr const char* kIntervalAttribute = "intervelTime";

// The children of the root, by the part of the cache they carry. Any other name is Type::Other and is skipped.
struct ChildElement {
    const char* element;
    Type type;
};
constexpr std::array<ChildElement, 4> kChildElements{{
    {"Host", Type::Host},
    {"Cookies", Type::Cookies},
    {"Subscription", Type::Subscription},
    {"SSLCapability", Type::SSLCapability},
}};

const char* elementOf(Type type) {
    for (const ChildElement& part : kChildElements) {
        if (part.type == type) return part.element;
    }
    return "";
}

Type typeOf(const xmlNode& element) {
    for (const ChildElement& part : kChildElements) {
        if (xmlwalk::isElement(&element, part.element)) return part.type;
    }
    return Type::Other;
}

struct CapabilityText {
    Capability capability;
    const char* text;
};
constexpr std::array<CapabilityText, 3> kCapabilityTexts{{
    {Capability::Unknown, "UNKNOWN"},
    {Capability::SSL, "SSL"},
    {Capability::NoSSL, "NOSSL"},
}};

// Any other value is written as unknown.
const char* textOf(Capability capability) {
    for (const CapabilityText& entry : kCapabilityTexts) {
        if (entry.capability == capability) return entry.text;
    }
    return kCapabilityTexts[0].text;
}

// Exact; any other text, another letter case or white space included, reads as unknown.
Capability capabilityOf(std::string_view text) {
    for (const CapabilityText& entry : kCapabilityTexts) {
        if (text == entry.text) return entry.capability;
    }
    return Capability::Unknown;
}

std::int64_t now() {
    return QorCoreUtils::TimeUtils::getCurrentTimeInSeconds();
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

const xmlChar* xmlText(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

// xmlFree is a variable, not a function, so it cannot be a CHandle's.
struct XmlTextDeleter {
    void operator()(xmlChar* text) const { xmlFree(text); }
};
using XmlText = std::unique_ptr<xmlChar, XmlTextDeleter>;

std::optional<std::string> attributeOf(const xmlNode& element, const char* name) {
    const XmlText value(xmlGetProp(&element, xmlText(name)));
    if (!value) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(value.get()));
}

// The element's text, with libxml2's copy of it wiped; for cookies.
std::optional<std::string> secretTextOf(const xmlNode& element) {
    if (!element.children) return std::nullopt;
    const XmlText text(xmlNodeListGetString(element.doc, element.children, 1));
    if (!text) return std::nullopt;
    std::string copy(reinterpret_cast<const char*>(text.get()));
    secureZero(text.get(), copy.size());
    return copy;
}

// The forms of a UTF-8 sequence, told by its first byte: its length, and the smallest character that it may carry
// (a smaller one is an overlong form). The bits of the first byte outside the mask begin the character.
struct SequenceForm {
    unsigned char mask;
    unsigned char lead;
    std::size_t length;
    std::int32_t smallest;
};
constexpr std::array<SequenceForm, 4> kSequenceForms{{
    {0x80, 0x00, 1, 0},
    {0xE0, 0xC0, 2, 0x80},
    {0xF0, 0xE0, 3, 0x800},
    {0xF8, 0xF0, 4, 0x10000},
}};

// The next character of UTF-8 text, taken off its front; -1 for bytes that are not UTF-8: a stray or missing
// continuation byte, an overlong form, a surrogate or a value beyond U+10FFFF. (libxml2 2.9's xmlGetUTF8Char takes
// a continuation byte for the start of a character, so it cannot judge.)
std::int32_t takeCharacter(std::string_view& text) {
    const auto lead = static_cast<unsigned char>(text.front());
    const auto form = std::find_if(kSequenceForms.begin(), kSequenceForms.end(), [&](const SequenceForm& candidate) {
        return (lead & candidate.mask) == candidate.lead;
    });
    if (form == kSequenceForms.end() || text.size() < form->length) return -1;
    std::int32_t character = lead & static_cast<unsigned char>(~form->mask);
    for (std::size_t i = 1; i < form->length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return -1;
        character = (character << 6) | (next & 0x3F);
    }
    if (character < form->smallest || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) {
        return -1;
    }
    text.remove_prefix(form->length);
    return character;
}

// Whether the file can carry the text as it is: UTF-8 made of characters that XML allows. The server's texts (its
// cookies, the subscription answer) may hold any bytes, and a single one that the file cannot hold would make the
// whole file unreadable on the next start.
bool fitsInXml(std::string_view text) {
    while (!text.empty()) {
        const std::int32_t character = takeCharacter(text);
        if (character < 0 || !xmlIsCharQ(character)) return false;
    }
    return true;
}

// The text for the file; empty, with a warning that names only `what`, when the file cannot carry it.
const xmlChar* storable(const std::string& text, const char* what) {
    if (fitsInXml(text)) return xmlText(text.c_str());
    VM_LOG_WARNING("The session file cannot hold the " << what << "; it is left out");
    return xmlText("");
}

void setNumber(xmlNode* element, const char* name, std::int64_t value) {
    xmlNewProp(element, xmlText(name), xmlText(std::to_string(value).c_str()));
}

// Overwrites the text of every node below `node` before the document goes, so that no cookie stays behind in freed
// memory. Texts that the parser shares through its dictionary are left alone: others may still read them.
void wipeTexts(xmlNode* node, const xmlDict* dictionary) {
    for (; node; node = node->next) {
        if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) && node->content &&
            !(dictionary && xmlDictOwns(const_cast<xmlDict*>(dictionary), node->content))) {
            secureZero(node->content, static_cast<std::size_t>(xmlStrlen(node->content)));
        }
        wipeTexts(node->children, dictionary);
    }
}

}  // namespace

class VMRESTSessionStorage::Impl {
public:
    // When stored content was last stored and for how long it stays valid, in seconds since 1970.
    struct Window {
        std::atomic<std::int64_t> updateTime{0};
        std::atomic<std::int32_t> interval{0};

        // Up to and including the last second.
        bool isOpenAt(std::int64_t time) const { return time <= end(); }
        std::int32_t remainingAt(std::int64_t time) const {
            const std::int32_t length = interval;
            const std::int64_t left = saturatingSubtract(end(), time);
            if (left <= 0 || length <= 0) return 0;
            return static_cast<std::int32_t>(std::min<std::int64_t>(left, length));
        }

    private:
        std::int64_t end() const { return saturatingAdd(updateTime, interval); }
    };

    explicit Impl(std::string path);

    // The window of the cookies or of the subscription id; null for the other types.
    Window* windowOf(Type type);
    const Window* windowOf(Type type) const { return const_cast<Impl*>(this)->windowOf(type); }

    // Rewrites the whole file from memory.
    void save();

    // Guards host, cookies and subscriptionId. Never taken before fileMutex.
    mutable Mutex dataMutex;
    std::string host;
    std::vector<common::Cookie> cookies;
    std::string subscriptionId;

    Window cookieWindow;
    Window subscriptionWindow;
    std::atomic<std::int32_t> sslCapability{static_cast<std::int32_t>(Capability::Unknown)};

private:
    // What a file holds; applied to the cache only when the whole file could be read.
    struct Contents {
        std::string host;
        std::vector<common::Cookie> cookies;
        std::int64_t cookieUpdateTime = 0;
        std::int32_t cookieInterval = 0;
        std::string subscriptionId;
        std::int64_t subscriptionUpdateTime = 0;
        std::int32_t subscriptionInterval = 0;
        Capability sslCapability = Capability::Unknown;
    };

    void load();
    bool readStringFromFile(SecureString& text);
    static std::optional<Contents> parseSessionXml(std::string_view text);
    static void readPart(const xmlNode& element, Contents& contents);
    SecureString buildSessionXml() const;
    void saveStringToFile(const SecureString& text);

    // Held around each read or write of the file, and by save while it builds the text, so that saves reach the
    // file in the order in which they read memory.
    Mutex fileMutex_;
    const std::string path_;
};

VMRESTSessionStorage::Impl::Impl(std::string path) : path_(std::move(path)) {
    VM_LOG_DEBUG("init local file session storage");
    load();
}

VMRESTSessionStorage::Impl::Window* VMRESTSessionStorage::Impl::windowOf(Type type) {
    switch (type) {
        case Type::Cookies:
            return &cookieWindow;
        case Type::Subscription:
            return &subscriptionWindow;
        default:
            return nullptr;
    }
}

void VMRESTSessionStorage::Impl::load() {
    SecureString secure;
    if (!readStringFromFile(secure)) return;
    SecureBuffer text;
    secure.get(text);
    std::optional<Contents> contents = parseSessionXml(text.view());
    if (!contents) {
        VM_LOG_WARNING("Session storage damaged, not used");
        return;
    }
    {
        ScopedLock lock(&dataMutex);
        host = std::move(contents->host);
        cookies = std::move(contents->cookies);
        subscriptionId = std::move(contents->subscriptionId);
    }
    cookieWindow.updateTime = contents->cookieUpdateTime;
    cookieWindow.interval = contents->cookieInterval;
    subscriptionWindow.updateTime = contents->subscriptionUpdateTime;
    subscriptionWindow.interval = contents->subscriptionInterval;
    sslCapability = static_cast<std::int32_t>(contents->sslCapability);
}

bool VMRESTSessionStorage::Impl::readStringFromFile(SecureString& text) {
    if (!QorCoreUtils::FileUtils::fileExists(path_)) {
        VM_LOG_WARNING("Session storage not exist");
        return false;
    }
    bool read = false;
    {
        ScopedLock lock(&fileMutex_);
        read = storage::EncryptFileUtils::readDataFromFile(path_, text, kFileCategory);
    }
    if (!read) {
        VM_LOG_WARNING("Session storage read error");
        return false;
    }
    if (text.isEmpty()) {
        VM_LOG_WARNING("Session storage empty");
        return false;
    }
    return true;
}

std::optional<VMRESTSessionStorage::Impl::Contents> VMRESTSessionStorage::Impl::parseSessionXml(std::string_view text) {
    if (text.empty() || text.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    // Borrowed, so the text is not copied out of its wiped buffer. The walk refuses what is not a plain,
    // well-formed document: a cut or garbled file, and any document type declaration.
    const auto bytes = std::make_shared<Data>(text.data(), static_cast<std::uint32_t>(text.size()), false);
    const xmlwalk::Document document = xmlwalk::parse(bytes);
    if (!document) return std::nullopt;
    // The root's name is not looked at: only its children carry the cache.
    xmlNode* root = xmlDocGetRootElement(document.get());
    if (!root) return std::nullopt;
    Contents contents;
    for (const xmlNode* child = root->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) readPart(*child, contents);
    }
    wipeTexts(document->children, document->dict);
    return contents;
}

void VMRESTSessionStorage::Impl::readPart(const xmlNode& element, Contents& contents) {
    const Type type = typeOf(element);
    switch (type) {
        case Type::Host:
            contents.host = xmlwalk::textOf(element).value_or(std::string());
            return;
        case Type::SSLCapability:
            contents.sslCapability = capabilityOf(xmlwalk::textOf(element).value_or(std::string()));
            return;
        case Type::Cookies:
        case Type::Subscription:
            break;
        default:
            return;
    }

    const bool isCookies = type == Type::Cookies;
    // Times are read in 64 bits; a number beyond its field's range gives the nearest value.
    if (const auto time = attributeOf(element, kUpdateTimeAttribute)) {
        (isCookies ? contents.cookieUpdateTime : contents.subscriptionUpdateTime) = readDecimal<std::int64_t>(*time);
    }
    if (const auto interval = attributeOf(element, kIntervalAttribute)) {
        (isCookies ? contents.cookieInterval : contents.subscriptionInterval) = readDecimal<std::int32_t>(*interval);
    }
    for (const xmlNode* child = element.children; child; child = child->next) {
        if (isCookies && xmlwalk::isElement(child, kCookieItemElement)) {
            std::optional<std::string> raw = secretTextOf(*child);
            if (!raw) continue;
            contents.cookies.emplace_back(*raw);
            secureClear(*raw);
            if (contents.cookies.back().isEmpty()) contents.cookies.pop_back();
        } else if (!isCookies && xmlwalk::isElement(child, kSubscriptionIdElement)) {
            if (std::optional<std::string> id = xmlwalk::textOf(*child)) contents.subscriptionId = std::move(*id);
        }
    }
}

SecureString VMRESTSessionStorage::Impl::buildSessionXml() const {
    const xmlwalk::Document document(xmlNewDoc(xmlText("1.0")));
    xmlNode* root = xmlNewDocNode(document.get(), nullptr, xmlText(kRootElement), nullptr);
    xmlDocSetRootElement(document.get(), root);
    {
        ScopedLock lock(&dataMutex);
        xmlNewTextChild(root, nullptr, xmlText(elementOf(Type::Host)), storable(host, "host"));

        xmlNode* cookieList = xmlNewTextChild(root, nullptr, xmlText(elementOf(Type::Cookies)), nullptr);
        setNumber(cookieList, kUpdateTimeAttribute, cookieWindow.updateTime);
        setNumber(cookieList, kIntervalAttribute, cookieWindow.interval);
        for (const common::Cookie& cookie : cookies) {
            // Not even its name is logged: the server chose every byte of it.
            if (!fitsInXml(cookie.getRawFormat())) {
                VM_LOG_WARNING("The session file cannot hold a cookie; it is left out");
                continue;
            }
            xmlNewTextChild(cookieList, nullptr, xmlText(kCookieItemElement), xmlText(cookie.getRawFormat().c_str()));
        }

        xmlNode* subscription = xmlNewTextChild(root, nullptr, xmlText(elementOf(Type::Subscription)), nullptr);
        setNumber(subscription, kUpdateTimeAttribute, subscriptionWindow.updateTime);
        setNumber(subscription, kIntervalAttribute, subscriptionWindow.interval);
        xmlNewTextChild(subscription, nullptr, xmlText(kSubscriptionIdElement),
                        storable(subscriptionId, "subscription id"));
    }
    xmlNewTextChild(root, nullptr, xmlText(elementOf(Type::SSLCapability)),
                    xmlText(textOf(static_cast<Capability>(sslCapability.load()))));

    xmlChar* dump = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(document.get(), &dump, &size, "UTF-8");
    wipeTexts(document->children, document->dict);
    if (!dump) return {};
    SecureString text(reinterpret_cast<const char*>(dump), static_cast<std::size_t>(std::max(size, 0)));
    secureZero(dump, static_cast<std::size_t>(std::max(size, 0)));
    xmlFree(dump);
    return text;
}

void VMRESTSessionStorage::Impl::saveStringToFile(const SecureString& text) {
    const std::string directory = QorCoreUtils::FileUtils::getParentDirectory(path_);
    if (!directory.empty() && !QorCoreUtils::FileUtils::fileExists(directory)) {
        QorCoreUtils::FileUtils::createDirectory(directory);
    }
    // A failed write leaves the older file, which the next load reads; memory stays right meanwhile.
    if (!storage::EncryptFileUtils::writeDataToFile(path_, text, kFileCategory)) {
        VM_LOG_WARNING("Session storage write error");
    }
}

void VMRESTSessionStorage::Impl::save() {
    ScopedLock lock(&fileMutex_);
    saveStringToFile(buildSessionXml());
}

VMRESTSessionStorage::VMRESTSessionStorage(const std::string& path) : impl_(std::make_shared<Impl>(path)) {}

VMRESTSessionStorage::~VMRESTSessionStorage() {
    VM_LOG_INFO("~VMRESTSessionStorage");
}

bool VMRESTSessionStorage::refusedWhileDisabled() const {
    if (!disabled_) return false;
    VM_LOG_WARNING("storage disabled");
    return true;
}

void VMRESTSessionStorage::setHost(const std::string& host, bool save) {
    if (refusedWhileDisabled()) return;
    {
        ScopedLock lock(&impl_->dataMutex);
        if (impl_->host == host) return;
    }
    cleanAllCache();
    VM_LOG_INFO("clear all caches and set host:" << host);
    {
        ScopedLock lock(&impl_->dataMutex);
        impl_->host = host;
    }
    if (save) impl_->save();
}

void VMRESTSessionStorage::setIntervel(std::int32_t seconds, StorageType type, bool save) {
    if (refusedWhileDisabled()) return;
    Impl::Window* window = impl_->windowOf(type);
    if (!window || window->interval.exchange(seconds) == seconds) return;
    if (save) impl_->save();
}

void VMRESTSessionStorage::setSSLCapability(SSLCapability capability, bool save) {
    if (refusedWhileDisabled()) return;
    const auto value = static_cast<std::int32_t>(capability);
    if (impl_->sslCapability.exchange(value) == value) return;
    if (save) impl_->save();
}

void VMRESTSessionStorage::setSubscriptionID(const std::string& id, bool save) {
    if (refusedWhileDisabled()) return;
    bool changed = false;
    {
        ScopedLock lock(&impl_->dataMutex);
        changed = impl_->subscriptionId != id;
        if (changed) impl_->subscriptionId = id;
    }
    impl_->subscriptionWindow.updateTime = now();
    if (changed && save) impl_->save();
}

void VMRESTSessionStorage::updateCookies(const std::vector<common::Cookie>& cookies, bool save) {
    if (refusedWhileDisabled()) return;
    bool taken = false;
    {
        ScopedLock lock(&impl_->dataMutex);
        for (const common::Cookie& cookie : cookies) {
            if (cookie.isEmpty()) continue;
            std::erase_if(impl_->cookies,
                          [&](const common::Cookie& cached) { return cached.getName() == cookie.getName(); });
            impl_->cookies.push_back(cookie);
            taken = true;
        }
    }
    if (!taken) return;
    impl_->cookieWindow.updateTime = now();
    if (save) impl_->save();
}

void VMRESTSessionStorage::clearCookies(bool save) {
    if (refusedWhileDisabled()) return;
    {
        ScopedLock lock(&impl_->dataMutex);
        impl_->cookies.clear();
    }
    impl_->cookieWindow.updateTime = now();
    if (save) impl_->save();
}

void VMRESTSessionStorage::cleanAllCache() {
    VM_LOG_INFO("cleanAllCache");
    setSSLCapability(SSLCapability::Unknown, false);
    setSubscriptionID(std::string(), false);
    clearCookies(true);
}

void VMRESTSessionStorage::disableStorageCap() {
    VM_LOG_INFO("Disable Storage Capability");
    disabled_ = true;
}

VMRESTSessionStorage::SSLCapability VMRESTSessionStorage::getSSLCapability() const {
    return static_cast<SSLCapability>(impl_->sslCapability.load());
}

// Tested and copied under one lock, so a list found valid is never empty by the time it is handed out.
bool VMRESTSessionStorage::getValidCookies(std::vector<common::Cookie>& cookies) const {
    bool valid = false;
    {
        ScopedLock lock(&impl_->dataMutex);
        valid = !impl_->cookies.empty() && impl_->cookieWindow.isOpenAt(now());
        if (valid) cookies = impl_->cookies;
    }
    if (!valid) VM_LOG_WARNING("cookies time expire");
    return valid;
}

bool VMRESTSessionStorage::getValidSubscriptionID(std::string& id) const {
    bool valid = false;
    {
        ScopedLock lock(&impl_->dataMutex);
        valid = !impl_->subscriptionId.empty() && impl_->subscriptionWindow.isOpenAt(now());
        if (valid) id = impl_->subscriptionId;
    }
    if (!valid) VM_LOG_WARNING("getValidSubscriptionID time expire");
    return valid;
}

std::int32_t VMRESTSessionStorage::getRemainingValidTime(StorageType type) const {
    const Impl::Window* window = impl_->windowOf(type);
    return window ? window->remainingAt(now()) : 0;
}

bool VMRESTSessionStorage::isSameHost(const std::string& host) const {
    ScopedLock lock(&impl_->dataMutex);
    return impl_->host == host;
}

bool VMRESTSessionStorage::isStorageValid(StorageType type) const {
    const Impl::Window* window = impl_->windowOf(type);
    bool valid = false;
    if (window) {
        ScopedLock lock(&impl_->dataMutex);
        const bool present = type == StorageType::Cookies ? !impl_->cookies.empty() : !impl_->subscriptionId.empty();
        valid = present && window->isOpenAt(now());
    }
    if (!valid) VM_LOG_INFO("time expired");
    return valid;
}

}  // namespace zyn
