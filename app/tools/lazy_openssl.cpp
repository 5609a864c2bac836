// OpenSSL for the command tool, opened on first use instead of at every start: digests, random
// bytes and Base64 come from libcrypto, the account server's certificate store from libssl, and
// most commands need none of them, yet loading and relocating the two would otherwise come
// before every command's first step.
//
// Each function below has OpenSSL's own declaration and calls OpenSSL's function of the same
// name (lazy_library.hpp). Only the functions the application calls are here: a new one leaves
// the tool linked to OpenSSL again (bench/startup-bench prints whether it is), never wrong.
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "lazy_library.hpp"

#define LEKTA_CRYPTO(name) LEKTA_REAL_IN("libcrypto.so.3", name)

extern "C" {

EVP_MD_CTX* EVP_MD_CTX_new() {
    LEKTA_CRYPTO(EVP_MD_CTX_new);
    return real_EVP_MD_CTX_new();
}

void EVP_MD_CTX_free(EVP_MD_CTX* context) {
    LEKTA_CRYPTO(EVP_MD_CTX_free);
    real_EVP_MD_CTX_free(context);
}

const EVP_MD* EVP_sha256() {
    LEKTA_CRYPTO(EVP_sha256);
    return real_EVP_sha256();
}

int EVP_DigestInit_ex(EVP_MD_CTX* context, const EVP_MD* digest, ENGINE* engine) {
    LEKTA_CRYPTO(EVP_DigestInit_ex);
    return real_EVP_DigestInit_ex(context, digest, engine);
}

int EVP_DigestUpdate(EVP_MD_CTX* context, const void* data, size_t size) {
    LEKTA_CRYPTO(EVP_DigestUpdate);
    return real_EVP_DigestUpdate(context, data, size);
}

int EVP_DigestFinal_ex(EVP_MD_CTX* context, unsigned char* digest, unsigned int* size) {
    LEKTA_CRYPTO(EVP_DigestFinal_ex);
    return real_EVP_DigestFinal_ex(context, digest, size);
}

int EVP_EncodeBlock(unsigned char* to, const unsigned char* from, int size) {
    LEKTA_CRYPTO(EVP_EncodeBlock);
    return real_EVP_EncodeBlock(to, from, size);
}

int RAND_bytes(unsigned char* buffer, int size) {
    LEKTA_CRYPTO(RAND_bytes);
    return real_RAND_bytes(buffer, size);
}

int X509_STORE_load_locations(X509_STORE* store, const char* file, const char* folder) {
    LEKTA_CRYPTO(X509_STORE_load_locations);
    return real_X509_STORE_load_locations(store, file, folder);
}

X509_STORE* SSL_CTX_get_cert_store(const SSL_CTX* context) {
    LEKTA_REAL_IN("libssl.so.3", SSL_CTX_get_cert_store);
    return real_SSL_CTX_get_cert_store(context);
}

}  // extern "C"
