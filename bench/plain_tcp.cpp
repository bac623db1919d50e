// The reference an upload is measured against: the same bytes through a plain TCP
// connection, written in large blocks into a reader that discards them.
//
//   plain-tcp sink ADDRESS PORT        accept connections one after another; read each to
//                                      its end, answer one byte, close. "ready" on stderr.
//   plain-tcp push ADDRESS PORT FILE   send FILE in 1 MiB writes, half-close, wait for the
//                                      answer; prints "<bytes> <seconds>".
//   plain-tcp push-pieces ...          the same, but in 4096-byte pieces through SendAll, as
//                                      the firmware transfer sends them (to tell the cost of
//                                      the send pattern from that of the rest of the tool).
#include "socket_utils.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kBlockBytes = 1 << 20;
constexpr int kPieceBytes = 4096;

int Fail(const char* what) {
    std::perror(what);
    return 1;
}

sockaddr_in Endpoint(const char* address, const char* port) {
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(static_cast<uint16_t>(std::atoi(port)));
    endpoint.sin_addr.s_addr = inet_addr(address);
    return endpoint;
}

int Sink(const sockaddr_in& local) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(listener, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        listen(listener, 4) != 0) {
        return Fail("plain-tcp sink: listen");
    }
    std::fputs("ready\n", stderr);
    std::vector<char> buffer(kBlockBytes);
    for (;;) {
        const int s = accept(listener, nullptr, nullptr);
        if (s < 0) {
            return Fail("plain-tcp sink: accept");
        }
        while (recv(s, buffer.data(), buffer.size(), 0) > 0) {
        }
        send(s, "k", 1, MSG_NOSIGNAL);
        close(s);
    }
}

bool SendBlock(int s, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = send(s, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

int Push(const sockaddr_in& peer, const char* path, bool pieces) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return Fail("plain-tcp push: open");
    }
    std::vector<char> buffer(pieces ? kPieceBytes : kBlockBytes);
    const auto start = std::chrono::steady_clock::now();
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        return Fail("plain-tcp push: connect");
    }
    if (pieces) {
        SetNonBlocking(s, 1);
    }
    unsigned long long total = 0;
    for (;;) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
        if (got == 0) {
            break;
        }
        const bool sent = pieces ? SendAll(s, buffer.data(), static_cast<int>(got), 20000) ==
                                       static_cast<int>(got)
                                 : SendBlock(s, buffer.data(), got);
        if (!sent) {
            return Fail("plain-tcp push: send");
        }
        total += got;
    }
    std::fclose(file);
    shutdown(s, SHUT_WR);
    if (pieces) {
        char answer = 0;
        if (RecvAll(s, &answer, 1, 20000) != 1) {
            return Fail("plain-tcp push: answer");
        }
    } else {
        char answer = 0;
        if (recv(s, &answer, 1, 0) != 1) {
            return Fail("plain-tcp push: answer");
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(s);
    std::printf("%llu %.4f\n", total, seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "sink" && argc == 4) {
        return Sink(Endpoint(argv[2], argv[3]));
    }
    if ((mode == "push" || mode == "push-pieces") && argc == 5) {
        return Push(Endpoint(argv[2], argv[3]), argv[4], mode == "push-pieces");
    }
    std::fputs(
        "usage: plain-tcp sink ADDRESS PORT | plain-tcp push|push-pieces ADDRESS PORT FILE\n",
        stderr);
    return 2;
}
