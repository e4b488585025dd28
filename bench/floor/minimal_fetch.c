/* The floor of a fetch: the least a libcurl program does to fetch one feed the way ghfeed does,
 * minimal_fetch URL. The same libcurl and TLS settings (HTTP/1.1, peer and host verified, the
 * roots looked up by subject hash in the system's certificate directory as a connection needs
 * them, the header fields ghfeed sends), the body written to /dev/null. It ends without
 * library clean-up, as ghfeed does, so the two differ only by what ghfeed does beyond the
 * fetch. Built and run by scripts/bench.sh. */
#include <stdio.h>
#include <unistd.h>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

static CURLcode trust_system_directory(CURL *handle, void *ssl_context, void *user) {
  static X509_STORE *store;
  (void)handle;
  (void)user;
  if (store == NULL) {
    store = X509_STORE_new();
    if (store == NULL || X509_STORE_load_path(store, X509_get_default_cert_dir()) != 1) {
      return CURLE_SSL_CACERT_BADFILE;
    }
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  }
  SSL_CTX_set1_cert_store(ssl_context, store);
  return CURLE_OK;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 2;
  }
  FILE *sink = fopen("/dev/null", "wb");
  if (sink == NULL || curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return 1;
  }
  CURL *handle = curl_easy_init();
  struct curl_slist *fields = curl_slist_append(NULL, "User-Agent: ghfeed/1.0");
  fields = curl_slist_append(fields, "Accept-Encoding: gzip");
  fields = curl_slist_append(fields, "Accept:");
  if (handle == NULL || fields == NULL) {
    return 1;
  }
  curl_easy_setopt(handle, CURLOPT_URL, argv[1]);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, fields);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, (long)CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(handle, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_CAINFO, NULL);
  curl_easy_setopt(handle, CURLOPT_CAPATH, NULL);
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, trust_system_directory);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, sink);
  curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  const CURLcode code = curl_easy_perform(handle);
  if (code != CURLE_OK) {
    fprintf(stderr, "%s: %s\n", argv[1], curl_easy_strerror(code));
    return 1;
  }
  if (fclose(sink) != 0) {
    return 1;
  }
  _exit(0);
}
