#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "devserver/LoopbackServer.h"

namespace devserver {
namespace {

template <auto free>
struct Free {
    template <class T>
    void operator()(T* handle) const {
        free(handle);
    }
};
using Key = std::unique_ptr<EVP_PKEY, Free<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Free<X509_free>>;
using Bio = std::unique_ptr<BIO, Free<BIO_free_all>>;
using Number = std::unique_ptr<BIGNUM, Free<BN_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Free<X509_EXTENSION_free>>;
using GeneralName = std::unique_ptr<GENERAL_NAME, Free<GENERAL_NAME_free>>;
using GeneralNames = std::unique_ptr<GENERAL_NAMES, Free<GENERAL_NAMES_free>>;

constexpr long kHour = 60 * 60;
constexpr long kDay = 24 * kHour;

[[noreturn]] void fail(const char* what) {
    std::array<char, 256> reason{};
    ERR_error_string_n(ERR_get_error(), reason.data(), reason.size());
    throw std::runtime_error(std::string("cannot make a test certificate: ") + what + ": " + reason.data());
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");
    return key;
}

std::string hex(const unsigned char* bytes, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        std::array<char, 3> digits{};
        std::snprintf(digits.data(), digits.size(), "%02x", bytes[i]);
        text += digits.data();
    }
    return text;
}

// A short random tag, so that two authorities made in one run never share a name: a client looks its issuer up
// by name, and a shared one would turn "unknown authority" into "bad signature".
std::string randomTag() {
    std::array<unsigned char, 4> bytes{};
    Number number(BN_new());
    check(number && BN_rand(number.get(), 32, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
              BN_bn2binpad(number.get(), bytes.data(), bytes.size()) == static_cast<int>(bytes.size()),
          "random");
    return hex(bytes.data(), bytes.size());
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    const Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    check(extension && X509_add_ext(certificate, extension.get(), -1) == 1, "extension");
}

// The subject alternative names: DNS names and IP addresses.
void addSubjectAltNames(X509* certificate, const std::vector<std::string>& names,
                        const std::vector<std::string>& addresses) {
    GeneralNames all(sk_GENERAL_NAME_new_null());
    check(all != nullptr, "names");
    const auto push = [&](int type, ASN1_STRING* value) {
        check(value != nullptr, "name");
        GeneralName name(GENERAL_NAME_new());
        if (!name) ASN1_STRING_free(value);
        check(name != nullptr, "name");
        GENERAL_NAME_set0_value(name.get(), type, value);
        check(sk_GENERAL_NAME_push(all.get(), name.get()) > 0, "name");
        name.release();
    };
    for (const auto& name : names) {
        ASN1_IA5STRING* text = ASN1_IA5STRING_new();
        if (text && ASN1_STRING_set(text, name.data(), static_cast<int>(name.size())) != 1) {
            ASN1_STRING_free(text);
            text = nullptr;
        }
        push(GEN_DNS, text);
    }
    for (const auto& address : addresses) {
        ASN1_OCTET_STRING* octets = a2i_IPADDRESS(address.c_str());
        if (!octets) throw std::invalid_argument("not an IP address: " + address);
        push(GEN_IPADD, octets);
    }
    check(X509_add1_ext_i2d(certificate, NID_subject_alt_name, all.get(), 0, X509V3_ADD_DEFAULT) == 1, "names");
}

struct Issued {
    Certificate certificate;
    Key key;
};

// Without an issuer the certificate signs itself, as an authority does; with one, it is a server's.
Issued issue(const std::string& commonName, const Issued* issuer, long validFrom, long validUntil,
             const std::vector<std::string>& names = {}, const std::vector<std::string>& addresses = {}) {
    Issued made{Certificate(X509_new()), newKey()};
    X509* certificate = made.certificate.get();
    check(certificate != nullptr, "certificate");
    X509* signer = issuer ? issuer->certificate.get() : certificate;

    Number serial(BN_new());
    check(serial && BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
              BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) != nullptr,
          "serial");
    check(X509_set_version(certificate, X509_VERSION_3) == 1, "version");
    check(X509_gmtime_adj(X509_getm_notBefore(certificate), validFrom) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(certificate), validUntil) != nullptr,
          "validity");
    X509_NAME* subject = X509_get_subject_name(certificate);
    const auto* name = reinterpret_cast<const unsigned char*>(commonName.c_str());
    check(X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, name, -1, -1, 0) == 1, "subject");
    check(X509_set_issuer_name(certificate, X509_get_subject_name(signer)) == 1, "issuer");
    check(X509_set_pubkey(certificate, made.key.get()) == 1, "public key");

    addExtension(certificate, signer, NID_subject_key_identifier, "hash");
    if (issuer) {
        addExtension(certificate, signer, NID_authority_key_identifier, "keyid:always");
        addExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(certificate, signer, NID_key_usage, "critical,digitalSignature");
        addExtension(certificate, signer, NID_ext_key_usage, "serverAuth");
        addSubjectAltNames(certificate, names, addresses);
    } else {
        addExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        addExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    EVP_PKEY* signingKey = issuer ? issuer->key.get() : made.key.get();
    check(X509_sign(certificate, signingKey, EVP_sha256()) > 0, "signature");
    return made;
}

Issued newAuthority() {
    return issue("Loopback Test Authority " + randomTag(), nullptr, -kHour, kDay);
}

std::string memoryText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string pem(X509* certificate) {
    const Bio bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_X509(bio.get(), certificate) == 1, "PEM");
    return memoryText(bio.get());
}

std::string pem(EVP_PKEY* key) {
    const Bio bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "PEM");
    return memoryText(bio.get());
}

}  // namespace

std::shared_ptr<const Certificates> Certificates::generate(const std::vector<std::string>& names,
                                                           const std::vector<std::string>& addresses, Variant variant) {
    const Issued authority = newAuthority();
    const Issued stranger = variant == Variant::UnknownAuthority ? newAuthority() : Issued{};
    const Issued& issuer = variant == Variant::UnknownAuthority ? stranger : authority;

    const bool expired = variant == Variant::Expired;
    const std::string commonName = !names.empty() ? names.front() : !addresses.empty() ? addresses.front() : "";
    const Issued server = issue(commonName.empty() ? "loopback" : commonName, &issuer, expired ? -2 * kDay : -kHour,
                                expired ? -kDay : kDay, names, addresses);

    auto made = std::make_shared<Certificates>();
    made->caPem = pem(authority.certificate.get());
    made->certificatePem = pem(server.certificate.get());
    made->privateKeyPem = pem(server.key.get());
    return made;
}

std::string Certificates::writeCaFile(const std::string& directory) const {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    check(EVP_Digest(caPem.data(), caPem.size(), digest.data(), &size, EVP_sha256(), nullptr) == 1, "digest");
    const std::string path = directory + "/loopback-ca-" + hex(digest.data(), 8) + ".pem";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << caPem;
    file.close();
    if (!file) throw std::runtime_error("cannot write " + path);
    return path;
}

}  // namespace devserver
