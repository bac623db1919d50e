/*
 * Builds test namespaces by running ip(8) through the shell and moves threads between them with
 * setns. Names go into the command line unquoted, so a role must be a plain word.
 */
#include "namespace.h"

#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

std::string NetworkNamespaces::Unavailable() {
    if (geteuid() != 0) {
        return "needs root to create network namespaces";
    }
    if (!Ip("netns list >/dev/null")) {
        return "ip netns is not usable here";
    }
    return {};
}

NetworkNamespaces::~NetworkNamespaces() {
    for (const std::string& name : m_names) {
        Ip("netns delete " + name);
    }
}

std::string NetworkNamespaces::Add(const std::string& role) {
    const std::string name = "qnet-" + std::to_string(getpid()) + "-" + role;
    if (!Ip("netns add " + name)) {
        return {};
    }
    // Recorded before loopback is raised, so the destructor deletes the namespace whatever that
    // step does.
    m_names.push_back(name);
    Ip("-n " + name + " link set lo up");
    return name;
}

bool NetworkNamespaces::Ip(const std::string& arguments) {
    const std::string command = "ip " + arguments + " 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

InNamespace::InNamespace(const std::string& name) {
    // setns moves one thread, so the way back is that thread's own namespace, not the process's.
    m_home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    m_entered = m_home >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
    if (target >= 0) {
        close(target);
    }
}

InNamespace::~InNamespace() {
    if (m_home >= 0) {
        // Without a successful entry there is nothing to undo but the open descriptor.
        if (m_entered) {
            setns(m_home, CLONE_NEWNET);
        }
        close(m_home);
    }
}
