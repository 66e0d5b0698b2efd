// The system's libcurl may carry an SSH library (libssh2) for SCP and SFTP,
// which curl_global_init sets up together with the whole of its crypto library
// (OpenSSL's libcrypto on Debian), a megabyte and a half of resident memory at
// every start. The shell speaks only HTTP and HTTPS, and a crypto library of
// today sets itself up when first used, so the eager set-up buys nothing.
#pragma once

// Asks libcurl's SSH library, when there is one in the process, to skip its
// crypto set-up. Call before curl_global_init; does nothing where libcurl has
// no SSH library.
void skipSshCryptoSetup();
