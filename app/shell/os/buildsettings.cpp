#include "os/buildsettings.h"

#include "os/testhooks.h"
#include "settings.h"

std::string confBase() { return testConfBase().value_or(settings::confBase); }

std::string updatePublicKey() { return testUpdateKey().value_or(settings::updatePublicKey); }
