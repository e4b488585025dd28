// The certificates that TLS connections trust: the system's roots, looked up by subject hash
// in the system's certificate directory as a connection needs them (the whole bundle is read
// only where that directory is missing), or those that SSL_CERT_FILE and SSL_CERT_DIR name,
// each in place of its own part of the system's. They are loaded on the first connection and
// kept for the process, so a process that fetches twice loads them once. Connecting and
// verifying are the HTTP library's.
#pragma once

#include <openssl/types.h>

#include "base/result.hpp"

// Makes `context` trust the process's roots, loading them on the first call. Fails, on that
// call and every later one, with the cause "error setting certificate file: PATH" when
// SSL_CERT_FILE names a file that holds no readable certificate.
[[nodiscard]] Status TrustProcessRoots(SSL_CTX *context);
