// httpGet on Winsock: the shell's own plain-HTTP client and the linked
// libcurl keep the same contract against a real server.
#include <winsock2.h>

#include <gtest/gtest.h>

#include "common/httpgetcases.h"
