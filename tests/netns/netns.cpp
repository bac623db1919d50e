/*
 * Builds throwaway network layouts by running ip(8): namespaces first, then the links, bridges and
 * addresses inside them. The names carry the pid of the process that made them, which lets the
 * constructor clear away those of dead processes. A step that fails reports it through the exit
 * status of ip and leaves earlier steps standing until the destructor runs. InNamespace then puts
 * a thread into a namespace that already exists.
 */
#include "tests/netns/netns.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

std::string TestNetwork::Unavailable() {
    if (geteuid() != 0) {
        return "needs root to create network namespaces (ip netns add)";
    }
    if (!Ip("netns list")) {
        return "ip netns is not usable here";
    }
    return {};
}

TestNetwork::TestNetwork(std::string prefix) : m_prefix(std::move(prefix)) {
    RemoveLeftovers();
}

TestNetwork::~TestNetwork() {
    // Deleting a namespace takes its veth ends, and so the peers, with it.
    for (auto name = m_names.rbegin(); name != m_names.rend(); ++name) {
        Ip("netns delete " + *name);
    }
}

void TestNetwork::RemoveLeftovers() const {
    std::FILE* list = popen("ip netns list 2>/dev/null", "r");
    if (list == nullptr) {
        return;
    }
    // Collected first and deleted after the pipe is closed, so the list does not change while it
    // is being read.
    std::vector<std::string> stale;
    char line[256];
    const std::string start = m_prefix + "-";
    while (std::fgets(line, sizeof line, list) != nullptr) {
        // ip may print an id after the name, as in "qdisc-4711-a (id: 0)", so the name ends at the
        // first blank or newline.
        const std::string name(line, std::string(line).find_first_of(" \n"));
        if (name.rfind(start, 0) != 0) {
            continue;
        }
        // For "qdisc-4711-a" the number starts after "qdisc-" and strtol stops at the next dash,
        // giving 4711. Text that is no number gives 0, which the test for pid > 0 drops; kill
        // would take 0 as a process group.
        const long pid = std::strtol(name.c_str() + start.size(), nullptr, 10);
        // Signal 0 delivers nothing and only asks whether the process exists. Just ESRCH proves it
        // gone; EPERM would mean a living process of another user.
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            stale.push_back(name);
        }
    }
    pclose(list);
    for (const std::string& name : stale) {
        Ip("netns delete " + name);
    }
}

std::string TestNetwork::Add(const std::string& role) {
    const std::string name = m_prefix + "-" + std::to_string(getpid()) + "-" + role;
    if (!Ip("netns add " + name)) {
        return {};
    }
    // Recorded before the loopback steps, so a namespace whose setup fails is still deleted
    // although the caller gets an empty name.
    m_names.push_back(name);
    if (!Ip("-n " + name + " link set lo up") || !Ip("-n " + name + " link set lo multicast on")) {
        return {};
    }
    return name;
}

bool TestNetwork::Link(const std::string& a, const std::string& aAddress, const std::string& b,
                       const std::string& bAddress, const std::string& device) {
    // Both ends can share one name because each is created directly in its own namespace; a and b
    // must therefore differ.
    if (!Ip("link add " + device + " netns " + a + " type veth peer name " + device + " netns " +
            b)) {
        return false;
    }
    // Each end gets its address, if it has one, before it is set up.
    for (const auto& [ns, address] : {std::pair{a, aAddress}, std::pair{b, bAddress}}) {
        if ((!address.empty() && !Ip("-n " + ns + " addr add " + address + " dev " + device)) ||
            !Ip("-n " + ns + " link set " + device + " up")) {
            return false;
        }
    }
    return true;
}

bool TestNetwork::Bridge(const std::string& ns, const std::string& device) {
    return Ip("-n " + ns + " link add name " + device + " type bridge") &&
           Ip("-n " + ns + " link set " + device + " up");
}

bool TestNetwork::Enslave(const std::string& ns, const std::string& device,
                          const std::string& bridge) {
    return Ip("-n " + ns + " link set " + device + " master " + bridge);
}

bool TestNetwork::AddAddresses(const std::string& ns, const std::string& device,
                               const std::string& first, int count, int prefixLength) {
    in_addr start{};
    if (inet_pton(AF_INET, first.c_str(), &start) != 1) {
        return false;
    }
    // One ip process for all of them: a thousand single calls take seconds.
    std::string batch;
    for (int i = 0; i < count; ++i) {
        in_addr address{};
        address.s_addr = htonl(ntohl(start.s_addr) + static_cast<uint32_t>(i));
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &address, text, sizeof text);
        batch += "addr add " + std::string(text) + "/" + std::to_string(prefixLength) + " dev " +
                 device + "\n";
    }
    std::FILE* ip = popen(("ip -n " + ns + " -batch - >/dev/null 2>&1").c_str(), "w");
    if (ip == nullptr) {
        return false;
    }
    std::fwrite(batch.data(), 1, batch.size(), ip);
    // pclose waits for ip to finish, so the addresses are set on return. ip stops at the first
    // line that fails, and those before it stay.
    return pclose(ip) == 0;
}

bool TestNetwork::Ip(const std::string& arguments) {
    const std::string command = "ip " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

InNamespace::InNamespace(const std::string& name) {
    m_home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    m_entered = m_home >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
    // The thread's membership keeps the namespace in use, so the descriptor is no longer needed
    // after setns.
    if (target >= 0) {
        close(target);
    }
}

InNamespace::~InNamespace() {
    if (m_home >= 0) {
        if (m_entered) {
            setns(m_home, CLONE_NEWNET);
        }
        close(m_home);
    }
}
