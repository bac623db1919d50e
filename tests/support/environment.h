// An environment variable set for the length of a test, in the test's own process and in the
// programs it starts.
#pragma once

#include <optional>
#include <string>

// The login name of the user this test runs as.
std::string ThisUserName();

class ScopedEnvironment {
public:
    ScopedEnvironment(const std::string& name, const std::string& value);
    ~ScopedEnvironment(); // restores what was there before
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_before;
};
