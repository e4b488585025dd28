#include "feed/http/trust_roots.hpp"

#include <cstdlib>
#include <memory>
#include <string>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

namespace {

struct StoreFreer {
  void operator()(X509_STORE *store) const { X509_STORE_free(store); }
};
using Store = std::unique_ptr<X509_STORE, StoreFreer>;

std::string environmentValue(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool isDirectory(const char *path) {
  struct stat status{};
  return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

// The roots as OpenSSL's default verify paths name them: a file (SSL_CERT_FILE, else the
// system's bundle) and a directory (SSL_CERT_DIR, else the system's). The system's directory
// holds every certificate of its bundle under its subject hash, so where it stands for one of
// the two, the bundle is not read: parsing its ~150 certificates costs far more than the rest
// of a small feed's run.
Result<Store> loadRoots() {
  Store store(X509_STORE_new());
  if (!store) {
    return Fail("cannot start the HTTP client");
  }
  const std::string file = environmentValue(X509_get_default_cert_file_env());
  const std::string directory = environmentValue(X509_get_default_cert_dir_env());
  if (!file.empty() && X509_STORE_load_file(store.get(), file.c_str()) != 1) {
    ERR_clear_error();
    return Fail("error setting certificate file: " + file);
  }
  if (!directory.empty()) {
    (void)X509_STORE_load_path(store.get(), directory.c_str());
  }
  if (file.empty() || directory.empty()) {
    const char *system_directory = X509_get_default_cert_dir();
    if (isDirectory(system_directory)) {
      (void)X509_STORE_load_path(store.get(), system_directory);
    } else {
      // No bundle either leaves no roots: verification then fails at the handshake.
      (void)X509_STORE_load_file(store.get(), X509_get_default_cert_file());
    }
  }
  ERR_clear_error();
  // What libcurl sets on the stores it makes: a chain may end at any trusted certificate, and
  // trusted issuers are preferred over those the server sends.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  return store;
}

} // namespace

Status TrustProcessRoots(SSL_CTX *context) {
  static const Result<Store> roots = loadRoots();
  if (!roots) {
    return std::unexpected(roots.error());
  }
  SSL_CTX_set1_cert_store(context, roots->get());
  return {};
}
