/*
 * Makes the sandbox's HTTPS identity with OpenSSL and turns it into an httplib server.
 * MakeTlsIdentity generates a P-256 key and a self-signed certificate, then writes both as PEM
 * text through memory BIOs; MakeTlsServer parses that text back into OpenSSL objects and hands
 * them to an SSLServer. The helpers in the anonymous namespace give unique_ptr deleters, so every
 * early return frees what was made, plus error text and extension adding. MakeTlsServer needs the
 * PEM strings that MakeTlsIdentity filled in.
 */
#include "tls_identity.h"

#include <httplib.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace tessaloom::sandbox {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// ERR_get_error takes only the earliest queued error off the queue; with an empty queue the text
// is just `what`.
std::string OpenSslError(const char* what) {
    std::string text = what;
    if (const unsigned long code = ERR_get_error(); code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += ": ";
        text += buffer;
    }
    return text;
}

bool AddExtension(X509* certificate, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Issuer and subject are both the certificate itself, since it signs itself; "hash" for the
    // subject key identifier is computed from its public key.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (extension == nullptr) return false;
    // A position of -1 appends the extension; the local extension is freed whether or not adding
    // it worked.
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

template <typename Write>
std::string Pem(Write write) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    // An empty string means failure; MakeTlsIdentity checks for that.
    if (!bio || !write(bio.get())) return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

}  // namespace

bool MakeTlsIdentity(const std::vector<std::string>& hostNames, TlsIdentity& identity,
                     std::string& error) {
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
    if (!key) {
        error = OpenSslError("cannot make a key");
        return false;
    }
    std::unique_ptr<X509, CertificateFree> certificate(X509_new());
    if (!certificate) {
        error = OpenSslError("cannot make a certificate");
        return false;
    }
    X509* cert = certificate.get();
    std::string names = "IP:127.0.0.1,DNS:localhost";
    for (const std::string& host : hostNames) names += ",DNS:" + host + ",DNS:*." + host;
    X509_NAME* subject = X509_get_subject_name(cert);
    // The && chain stops at the first failing call; version value 2 is X.509 v3, and validity runs
    // from 24 hours before now to 30 days after.
    bool ok =
        X509_set_version(cert, 2) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(cert), 1) == 1 &&
        X509_gmtime_adj(X509_getm_notBefore(cert), -24L * 3600) != nullptr &&
        X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600) != nullptr &&
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("tessaloom sandbox"), -1,
                                   -1, 0) == 1 &&
        X509_set_issuer_name(cert, subject) == 1 && X509_set_pubkey(cert, key.get()) == 1 &&
        AddExtension(cert, NID_basic_constraints, "critical,CA:TRUE") &&
        AddExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign") &&
        AddExtension(cert, NID_ext_key_usage, "serverAuth") &&
        AddExtension(cert, NID_subject_key_identifier, "hash") &&
        AddExtension(cert, NID_subject_alt_name, names) &&
        X509_sign(cert, key.get(), EVP_sha256()) > 0;
    if (!ok) {
        error = OpenSslError("cannot sign the certificate");
        return false;
    }
    identity.certificatePem = Pem([&](BIO* bio) { return PEM_write_bio_X509(bio, cert) == 1; });
    identity.keyPem = Pem([&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
    // Either PEM string being empty fails the whole identity, even though the certificate was
    // signed.
    if (identity.certificatePem.empty() || identity.keyPem.empty()) {
        error = OpenSslError("cannot write the certificate");
        return false;
    }
    return true;
}

std::unique_ptr<httplib::Server> MakeTlsServer(const TlsIdentity& identity) {
    // These memory BIOs read the strings in place, so `identity` must stay alive until both are
    // parsed.
    std::unique_ptr<BIO, BioFree> certificateBio(BIO_new_mem_buf(
        identity.certificatePem.data(), static_cast<int>(identity.certificatePem.size())));
    std::unique_ptr<BIO, BioFree> keyBio(
        BIO_new_mem_buf(identity.keyPem.data(), static_cast<int>(identity.keyPem.size())));
    if (!certificateBio || !keyBio) return nullptr;
    std::unique_ptr<X509, CertificateFree> certificate(
        PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr));
    std::unique_ptr<EVP_PKEY, KeyFree> key(
        PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    if (!certificate || !key) return nullptr;
    // The server's context takes its own references.
    auto server = std::make_unique<httplib::SSLServer>(certificate.get(), key.get());
    // An SSLServer whose context could not be set up is dropped, and the caller gets null.
    if (!server->is_valid()) return nullptr;
    return server;
}

}  // namespace tessaloom::sandbox
