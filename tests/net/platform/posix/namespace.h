// Network namespaces that one test creates and removes, so that its traffic cannot leave
// the machine.
#pragma once

#include <string>
#include <vector>

class NetworkNamespaces {
public:
    // Empty when namespaces can be made here, else the reason why not.
    static std::string Unavailable();

    NetworkNamespaces() = default;
    NetworkNamespaces(const NetworkNamespaces&) = delete;
    NetworkNamespaces& operator=(const NetworkNamespaces&) = delete;
    ~NetworkNamespaces();

    // Adds a namespace with its loopback up; its name is "qnet-<pid>-<role>".
    std::string Add(const std::string& role);
    // Runs an ip(8) command line ("ip" is prefixed); false when it fails.
    static bool Ip(const std::string& arguments);

private:
    std::vector<std::string> m_names;
};

// Moves the calling thread into a namespace for the guard's lifetime; sockets it creates
// meanwhile stay in that namespace.
class InNamespace {
public:
    explicit InNamespace(const std::string& name);
    InNamespace(const InNamespace&) = delete;
    InNamespace& operator=(const InNamespace&) = delete;
    ~InNamespace();
    bool Entered() const { return m_entered; }

private:
    int m_home = -1;
    bool m_entered = false;
};
