// Network namespaces, veth links and bridges that a test or benchmark builds for itself, so
// that its datagrams cannot leave the machine. Everything added is removed again by the
// destructor, and namespaces left behind by runs that died are removed on the next run.
#pragma once

#include <string>
#include <vector>

class TestNetwork {
public:
    // Empty when namespaces can be made here, else the reason why not.
    static std::string Unavailable();

    // Names start with "<prefix>-<pid>-", e.g. prefix "qdisc".
    explicit TestNetwork(std::string prefix);
    TestNetwork(const TestNetwork&) = delete;
    TestNetwork& operator=(const TestNetwork&) = delete;
    ~TestNetwork();

    // A namespace with loopback up and multicast on; its full name, or empty on failure.
    std::string Add(const std::string& role);
    // A veth pair from namespace a to namespace b, named device at both ends, both up,
    // with the given addresses ("10.231.1.1/24"; empty: none).
    bool Link(const std::string& a, const std::string& aAddress, const std::string& b,
              const std::string& bAddress, const std::string& device);
    // A bridge named device in namespace ns, up.
    bool Bridge(const std::string& ns, const std::string& device);
    // Puts interface device of namespace ns into its bridge.
    bool Enslave(const std::string& ns, const std::string& device, const std::string& bridge);
    // count consecutive addresses from first ("10.231.1.10") with the prefix length on device.
    bool AddAddresses(const std::string& ns, const std::string& device, const std::string& first,
                      int count, int prefixLength);

    // Runs ip(8) with these arguments; false when it fails.
    static bool Ip(const std::string& arguments);

private:
    void RemoveLeftovers() const;

    std::string m_prefix;
    std::vector<std::string> m_names;
};

// Moves the calling thread into a namespace for the guard's lifetime; sockets created
// meanwhile belong to that namespace for good.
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
