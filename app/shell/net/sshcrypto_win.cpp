#include "net/sshcrypto.h"

// The Windows build's libcurl is built without an SSH library
// (scripts/win-deps.sh: CURL_USE_LIBSSH2=OFF) and uses Schannel: nothing is set
// up that the shell does not use.
void skipSshCryptoSetup() {}
