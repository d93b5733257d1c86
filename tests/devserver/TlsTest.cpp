/*
 * Checks the generated certificates from both sides: how a client judges them during a handshake
 * with a running server, and what OpenSSL reads in them directly. TlsServer ties a certificate
 * variant, a server using it and the written authority file together, and the handshake tests hand
 * that file to test::HttpClient as their trust. The last test needs no server and parses the PEM
 * text itself.
 */
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>

#include "Clients.h"
#include "devserver/LoopbackServer.h"
#include "support/TempDir.h"

namespace {

using devserver::Certificates;
using devserver::HttpRequest;
using devserver::HttpResponse;
using devserver::LoopbackServer;

const std::vector<std::string> kNames = {"voicemail.test", "localhost"};
const std::vector<std::string> kAddresses = {"127.0.0.1", "::1"};

// Members are initialised in the order they are declared, not in the order of the initialiser
// list. The server needs the certificates, and caFile needs both the directory and the
// certificates, so these two must stay above their users. The directory is also destroyed last,
// after everything that relies on the file in it.
struct TlsServer {
    explicit TlsServer(Certificates::Variant variant = Certificates::Variant::Valid)
        : certificates(Certificates::generate(kNames, kAddresses, variant)),
          server(LoopbackServer::Options{certificates}),
          caFile(certificates->writeCaFile(directory.path())) {
        server.setHandler([](const HttpRequest& request, HttpResponse& response) {
            response.set(200, "secure " + request.path, "text/plain");
        });
        // EXPECT is used because ASSERT returns from the function on failure, which a constructor
        // does not allow.
        EXPECT_TRUE(server.start());
    }
    test::TempDir directory;
    std::shared_ptr<const Certificates> certificates;
    LoopbackServer server;
    std::string caFile;
};

TEST(LoopbackTls, ClientsThatTrustTheWrittenAuthorityReachEveryCertifiedNameAndAddress) {
    TlsServer tls;
    ASSERT_TRUE(tls.server.isTls());
    for (const std::string host : {"voicemail.test", "localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        // The address needs no host name to be mapped to the server, so the name is left empty for
        // it.
        test::HttpClient client(tls.caFile, host == "127.0.0.1" ? "" : host, tls.server.port());
        const auto reply = client.get(test::urlOf(true, tls.server.port(), "/inbox", host));
        EXPECT_EQ(reply.code, CURLE_OK) << curl_easy_strerror(reply.code);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, "secure /inbox");
    }
    const auto requests = tls.server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests.front().tls);
    EXPECT_EQ(requests.front().port, tls.server.port());
}

TEST(LoopbackTls, ClientsRefuseExpiredStrangeAndMisnamedCertificates) {
    // Each case pairs a certificate and a host with the chain result expected from OpenSSL.
    // X509_V_OK marks the case where the chain passes and only the name is wrong, and it selects
    // the different checks in the loop.
    struct Case {
        const char* what;
        Certificates::Variant variant;
        const char* host;
        long verifyResult;
    };
    const Case cases[] = {
        {"expired", Certificates::Variant::Expired, "voicemail.test", X509_V_ERR_CERT_HAS_EXPIRED},
        {"unknown authority", Certificates::Variant::UnknownAuthority, "voicemail.test",
         X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
        // The chain is good (the same server is trusted under its name); only the name is not certified.
        {"wrong name", Certificates::Variant::Valid, "elsewhere.test", X509_V_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TlsServer tls(c.variant);
        test::HttpClient client(tls.caFile, c.host, tls.server.port());
        const auto reply = client.get(test::urlOf(true, tls.server.port(), "/inbox", c.host));
        EXPECT_EQ(reply.code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(reply.code);
        if (c.verifyResult != X509_V_OK) {
            EXPECT_EQ(reply.verifyResult, c.verifyResult);
        }
        // The client gives up during the handshake, before it sends any HTTP, so the connection is
        // counted but no request is logged. The count must be read before the extra client below
        // connects.
        EXPECT_TRUE(tls.server.requests().empty());
        EXPECT_EQ(tls.server.connectionCount(), 1u);
        if (c.verifyResult == X509_V_OK) {
            test::HttpClient rightName(tls.caFile, "voicemail.test", tls.server.port());
            EXPECT_EQ(rightName.get(test::urlOf(true, tls.server.port(), "/", "voicemail.test")).code, CURLE_OK);
        }
    }
}

// What clients other than ours check: a leaf for servers only, an authority that may sign, both short-lived.
TEST(LoopbackTls, CertificatesAreAServerLeafUnderAnAuthorityForAboutADay) {
    const auto certificates = Certificates::generate({"voicemail.test"}, {"127.0.0.1"});
    // BIO_new_mem_buf reads the string in place, so the PEM text must outlive the BIO. A text that
    // cannot be parsed gives a null pointer, which the assertion below catches.
    const auto read = [](const std::string& pem) {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                      &BIO_free);
        return std::unique_ptr<X509, decltype(&X509_free)>(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                           &X509_free);
    };
    const auto leaf = read(certificates->certificatePem);
    const auto authority = read(certificates->caPem);
    ASSERT_TRUE(leaf && authority);

    EXPECT_EQ(X509_check_ca(leaf.get()), 0);
    EXPECT_EQ(X509_check_purpose(leaf.get(), X509_PURPOSE_SSL_SERVER, 0), 1);
    EXPECT_EQ(X509_check_purpose(leaf.get(), X509_PURPOSE_SSL_CLIENT, 0), 0);
    // Equality means that server authentication is the only extended use. A certificate without
    // the extension would report all bits set and fail here.
    EXPECT_EQ(X509_get_extended_key_usage(leaf.get()), static_cast<std::uint32_t>(XKU_SSL_SERVER));
    // This compares names and key identifiers but does not verify the signature.
    EXPECT_EQ(X509_check_issued(authority.get(), leaf.get()), X509_V_OK);
    EXPECT_NE(X509_check_ca(authority.get()), 0);

    const std::time_t now = std::time(nullptr);
    for (X509* certificate : {leaf.get(), authority.get()}) {
        int days = 0;
        int seconds = 0;
        // A null start time means now. The time left comes split in two: 23 hours and 59 minutes
        // is 0 days and 86340 seconds.
        ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(certificate)), 1);
        const long left = days * 86400L + seconds;
        EXPECT_GT(left, 20 * 3600L);
        EXPECT_LE(left, 86400L);
        // A negative result means that the start lies in the past. The function returns 0 on an
        // error, so a time that cannot be read fails as well.
        EXPECT_LT(X509_cmp_time(X509_get0_notBefore(certificate), const_cast<std::time_t*>(&now)), 0);
    }
}

}  // namespace
