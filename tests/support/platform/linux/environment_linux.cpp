/*
 * Sets an environment variable for an object's lifetime, then restores what was there, and finds
 * the effective user's name in the password database.
 */
#include "tests/support/environment.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

ScopedEnvironment::ScopedEnvironment(const std::string& name, const std::string& value)
    : m_name(name) {
    if (const char* before = std::getenv(name.c_str())) {
        m_before = before;
    }
    setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
    if (m_before) {
        setenv(m_name.c_str(), m_before->c_str(), 1);
    } else {
        // A variable that did not exist before is removed, since an empty one would still count as
        // set.
        unsetenv(m_name.c_str());
    }
}

std::string ThisUserName() {
    const passwd* user = getpwuid(geteuid());
    return user != nullptr && user->pw_name != nullptr ? user->pw_name : "";
}
