/*
 * Checks which server certificates the client accepts, and that it tells an invalid one from one
 * whose authority it does not know. Each test starts a TLS server, with the fixture's certificates
 * or its own, sends a request and compares the result. NetControl holds the authorities and the
 * host and port mappings that the client goes by, so tests change them between the start of the
 * server and the request. One group covers the peer name, which may stand in for an address in the
 * URL; another makes certificates with chosen dates through OpenSSL.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

#include "NetTestSupport.h"
#include "netutils/NetControl.h"

namespace {

using nettest::execute;
using zyn::http::HttpClientResult;
using zyn::http::Request;
using zyn::http::TlsSetting;
using zyn::netutils::NetControl;

class HttpTlsTest : public nettest::ServerTest {};

// Only the setting is filled in; tests that need peer names add them to the options afterwards,
// before the request is executed.
std::shared_ptr<Request> tlsRequest(const std::string& url, TlsSetting setting = TlsSetting::Standard) {
    auto request = std::make_shared<Request>(url);
    request->getOptions().tlsSetting = setting;
    return request;
}

TEST_F(HttpTlsTest, AcceptsATrustedCertificateForTheNameInEitherSetting) {
    auto& server = startServer(true);
    // One server takes all three settings in turn. The setting is printed as a number on failure,
    // since the enum has no text of its own here.
    for (const TlsSetting setting : {TlsSetting::Default, TlsSetting::Standard, TlsSetting::Fips}) {
        const auto outcome = execute(tlsRequest(base() + "/vmrest/version", setting));
        ASSERT_EQ(outcome.result, HttpClientResult::Success) << static_cast<int>(setting);
        EXPECT_EQ(outcome.response.getStatus(), 404);  // no handler: the exchange itself is what counts
        EXPECT_EQ(outcome.response.getServerAddress().getAddress(), "127.0.0.1");
    }
    // The server's own record confirms that the request came in over TLS.
    EXPECT_TRUE(server.requests().at(0).tls);
}

TEST_F(HttpTlsTest, TellsACertificateForAnotherNameFromAnUnknownAuthority) {
    // The authority is known here and only the name is wrong, which has to give
    // CertificateInvalid. The later steps keep this server and change the authorities, and the
    // result turns to CertificateUntrusted although the name is still wrong.
    auto& server = startServer(true, certificatesFor({"other.test"}, {}));
    EXPECT_EQ(execute(tlsRequest(base() + "/")).result, HttpClientResult::CertificateInvalid);

    // The same server seen through the authorities of another: nobody vouches for it.
    trust(*certificatesFor({"vm.test"}, {}));
    EXPECT_EQ(execute(tlsRequest(base() + "/")).result, HttpClientResult::CertificateUntrusted);

    // Back to the system's authorities, which know nothing of the loopback server's.
    NetControl::setCaFile("");
    EXPECT_EQ(execute(tlsRequest(base() + "/")).result, HttpClientResult::CertificateUntrusted);
    // All three attempts ended at the certificate, before any request was sent.
    EXPECT_TRUE(server.requests().empty());
}

// The peer name takes the place of the URL's address only if verifyPeerName is set and the name is
// among the accepted ones.
struct PeerNameCase {
    const char* what;
    bool verifyPeerName;
    std::vector<std::string> accepted;
    const char* peerName;
    HttpClientResult result;
};

class PeerName : public HttpTlsTest, public testing::WithParamInterface<PeerNameCase> {};

// The certificate names vm.test only; the URL holds the address.
TEST_P(PeerName, IsCheckedInsteadOfTheAddressOnlyWhenAccepted) {
    const PeerNameCase& given = GetParam();
    auto& server = startServer(true);
    // The address is written out because base() could hold a name, and the peer name counts only
    // for an address.
    auto request = tlsRequest("https://127.0.0.1:" + std::to_string(server.port()) + "/vmevents/cometd");
    request->getOptions().verifyPeerName = given.verifyPeerName;
    request->getOptions().acceptedPeerNames = given.accepted;
    request->getOptions().peerName = given.peerName;

    const auto outcome = execute(request);
    EXPECT_EQ(outcome.result, given.result) << given.what;
    // A refused certificate leaves the server without a request, and at(0) would then throw.
    if (given.result == HttpClientResult::Success) {
        EXPECT_EQ(outcome.response.getServerAddress().getAddress(), "127.0.0.1");
        // Once accepted, the peer name also replaces the address in the Host header, together with
        // the port. It is expected in lower case even where the case gives "vm.TEST".
        EXPECT_EQ(server.requests().at(0).header("Host"), "vm.test:" + std::to_string(server.port()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeerName,
    testing::Values(
        PeerNameCase{"accepted peer name", true, {"vm.test"}, "vm.test", HttpClientResult::Success},
        PeerNameCase{"peer name in another case", true, {"VM.test"}, "vm.TEST", HttpClientResult::Success},
        PeerNameCase{"no verification asked", false, {"vm.test"}, "vm.test", HttpClientResult::CertificateInvalid},
        PeerNameCase{"peer name not accepted", true, {"other.test"}, "vm.test", HttpClientResult::CertificateInvalid},
        PeerNameCase{"no peer name", true, {"vm.test"}, "", HttpClientResult::CertificateInvalid}));

TEST_F(HttpTlsTest, ChecksTheUrlsNameWhenTheUrlHoldsNoAddress) {
    startServer(true, certificatesFor({"vm.test"}, {}));
    // The name has to lead to the server, or the request would fail before any certificate is
    // seen.
    NetControl::mapHost("other.test", "127.0.0.1");
    auto request = tlsRequest("https://other.test:" + std::to_string(server_->port()) + "/");
    request->getOptions().verifyPeerName = true;
    request->getOptions().acceptedPeerNames = {"vm.test"};
    // This peer name matches both the accepted list and the certificate. The failure therefore
    // shows that the URL's own name, other.test, was the one checked.
    request->getOptions().peerName = "vm.test";
    EXPECT_EQ(execute(request).result, HttpClientResult::CertificateInvalid);
}

TEST_F(HttpTlsTest, MapsNamesAndPortsSoThatStandardPortsReachTheServer) {
    auto& server = startServer(true);
    // The first URL has no port and so means 443, the second says 7443; both are led to the one
    // port where the server listens.
    NetControl::mapPort(443, server.port());
    NetControl::mapPort(7443, server.port());
    for (const char* url : {"https://vm.test/vmrest/version", "https://VM.test:7443/vmevents/cometd"}) {
        const auto outcome = execute(tlsRequest(url));
        ASSERT_EQ(outcome.result, HttpClientResult::Success) << url;
        EXPECT_EQ(outcome.response.getServerAddress().getAddress(), "127.0.0.1");
    }
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 2u);
    // Port 443 is the default for https and is left out of the Host header. The server's real port
    // must not show there either.
    EXPECT_EQ(received[0].header("Host"), "vm.test");
    EXPECT_EQ(received[1].path, "/vmevents/cometd");
}

// A certificate authority and a certificate for vm.test that it issued, valid only between the given offsets
// from now (seconds).
class DatedCertificates {
public:
    // The authority comes first, because its name and key go into the leaf certificate. Each of
    // the two has its own key pair, and the caller gets all parts as PEM text.
    static std::shared_ptr<const devserver::Certificates> make(long validFrom, long validUntil) {
        auto made = std::make_shared<devserver::Certificates>();
        const Key caKey(EVP_EC_gen("P-256"));
        // The authority is valid from an hour ago until a day ahead, so in every case only the
        // leaf's dates can decide. Without an issuer it signs itself.
        const Certificate ca = sign(caKey.get(), "Dated Test Authority", nullptr, caKey.get(), -3600, 86400, true);
        const Key leafKey(EVP_EC_gen("P-256"));
        const Certificate leaf = sign(leafKey.get(), "vm.test", ca.get(), caKey.get(), validFrom, validUntil, false);
        made->caPem = pem(ca.get());
        made->certificatePem = pem(leaf.get());
        made->privateKeyPem = pem(leafKey.get());
        return made;
    }

private:
    // OpenSSL objects must go back through their own free functions, so the unique_ptr types below
    // carry these deleters.
    struct KeyFree {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    struct CertificateFree {
        void operator()(X509* certificate) const { X509_free(certificate); }
    };
    struct BioFree {
        void operator()(BIO* bio) const { BIO_free(bio); }
    };
    using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
    using Certificate = std::unique_ptr<X509, CertificateFree>;

    static void extend(X509* certificate, X509* issuer, int nid, const char* value) {
        X509V3_CTX context;
        // A certificate without an issuer is its own issuer, so it takes both places in the
        // context.
        X509V3_set_ctx(&context, issuer ? issuer : certificate, certificate, nullptr, nullptr, 0);
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        // The position -1 appends. The certificate takes a copy, which is why the extension is
        // freed right after.
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }

    static Certificate sign(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long validFrom,
                            long validUntil, bool authority) {
        Certificate certificate(X509_new());
        X509* made = certificate.get();
        // The field counts from zero, so 2 means X.509 version 3, the one that allows extensions.
        X509_set_version(made, 2);
        // Kept over all calls, as every authority made here has the same name and serial numbers
        // must differ under one issuer. The first certificate gets 2.
        static long serial = 1;
        ASN1_INTEGER_set(X509_get_serialNumber(made), ++serial);
        // Sets the time to now plus the offset in seconds; a negative offset lies in the past.
        X509_gmtime_adj(X509_getm_notBefore(made), validFrom);
        X509_gmtime_adj(X509_getm_notAfter(made), validUntil);
        X509_set_pubkey(made, key);
        // This points into the certificate, so the entry below changes it directly and the name
        // must not be freed.
        X509_NAME* name = X509_get_subject_name(made);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                                   0);
        // Needs the subject to be complete, because a self-signed certificate copies it as its
        // issuer.
        X509_set_issuer_name(made, issuer ? X509_get_subject_name(issuer) : name);
        if (authority) {
            extend(made, issuer, NID_basic_constraints, "critical,CA:TRUE");
            extend(made, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
        } else {
            extend(made, issuer, NID_basic_constraints, "CA:FALSE");
            // The name is fixed here and does not follow commonName; it must match the host that
            // the tests ask for.
            extend(made, issuer, NID_subject_alt_name, "DNS:vm.test");
            extend(made, issuer, NID_ext_key_usage, "serverAuth");
        }
        // Has to be the last step: the signature covers all the fields and extensions set above,
        // and a later change would break it.
        X509_sign(made, issuerKey, EVP_sha256());
        return certificate;
    }

    // Lets the caller write into a memory BIO and returns the text. The data has a length but no
    // terminator and belongs to the BIO, so it is copied before the BIO is freed on return.
    template <typename Write>
    static std::string pemOf(Write write) {
        std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
        write(bio.get());
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio.get(), &data);
        return std::string(data, static_cast<std::size_t>(size));
    }
    static std::string pem(X509* certificate) {
        return pemOf([&](BIO* bio) { PEM_write_bio_X509(bio, certificate); });
    }
    static std::string pem(EVP_PKEY* key) {
        // No cipher and no password are given, so the key is written unencrypted.
        return pemOf([&](BIO* bio) { PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
    }
};

TEST_F(HttpTlsTest, TreatsACertificateOutsideItsDatesAsInvalidNotUntrusted) {
    constexpr long kDay = 86400;
    struct Case {
        const char* what;
        long validFrom;
        long validUntil;
        HttpClientResult result;
    };
    // With a day of 86400 seconds, the expired case runs from -172800 to -86400 and the coming one
    // from 86400 to 172800. Neither includes now, while the current case has a day to spare on
    // both sides.
    for (const Case& given : {Case{"current", -kDay, kDay, HttpClientResult::Success},
                              Case{"expired", -2 * kDay, -kDay, HttpClientResult::CertificateInvalid},
                              Case{"not yet valid", kDay, 2 * kDay, HttpClientResult::CertificateInvalid}}) {
        // Each case needs a server of its own, as the certificate is given at the start; base() is
        // read only after that.
        startServer(true, DatedCertificates::make(given.validFrom, given.validUntil));
        EXPECT_EQ(execute(tlsRequest(base() + "/")).result, given.result) << given.what;
        server_->stop();
    }
}

}  // namespace
