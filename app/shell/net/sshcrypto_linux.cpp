#include "net/sshcrypto.h"

#include <dlfcn.h>

void skipSshCryptoSetup() {
  // libssh2_init counts its callers and sets the crypto library up only on the
  // first call without LIBSSH2_INIT_NO_CRYPTO; libcurl's own call comes after
  // this one and only counts. Looked up by name: Debian's libcurl links
  // libssh2, but another libcurl may not.
  constexpr int noCrypto = 0x0001;  // LIBSSH2_INIT_NO_CRYPTO
  using initFn = int (*)(int);
  if (auto init = reinterpret_cast<initFn>(dlsym(RTLD_DEFAULT, "libssh2_init"))) init(noCrypto);
}
