// The build settings that a test build may replace through its hooks
// (os/testhooks.h), as this run sees them. Every room that needs one of them
// asks here, so none borrows it from another room.
#pragma once

#include <string>

// The configuration server's address (scheme, host, port; no path).
std::string confBase();

// The minisign public key of update signatures (its base64 line); empty when
// the build has none.
std::string updatePublicKey();
