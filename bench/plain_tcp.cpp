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
//   plain-tcp push-2048 ...            blocking sends of 2048 bytes with no wait before them:
//                                      what the send size alone costs.
//   plain-tcp upload ADDRESS PORT FILE the upgrade header, then FILE in 1 MiB writes to a
//                                      boot service; waits for its verdict.
#include "net/socket_utils.h"
#include "protocol/upgrade_wire.h"

#include <algorithm>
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
constexpr size_t kSmallSendBytes = 2048;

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

bool SendBlock(int s, const char* data, size_t size, size_t most) {
    while (size > 0) {
        const ssize_t sent = send(s, data, std::min(size, most), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

enum class Mode { Blocks, Pieces, SmallSends, Upload };

bool ReceiveExactly(int s, char* buffer, size_t size) {
    while (size > 0) {
        const ssize_t got = recv(s, buffer, size, 0);
        if (got <= 0) {
            return false;
        }
        buffer += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

int Push(const sockaddr_in& peer, const char* path, Mode mode) {
    const bool pieces = mode == Mode::Pieces;
    const size_t mostPerSend = mode == Mode::SmallSends ? kSmallSendBytes : kBlockBytes;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return Fail("plain-tcp push: open");
    }
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    std::vector<char> buffer(pieces || mode == Mode::SmallSends ? kPieceBytes : kBlockBytes);
    const auto start = std::chrono::steady_clock::now();
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        return Fail("plain-tcp push: connect");
    }
    if (pieces) {
        SetNonBlocking(s, 1);
    }
    if (mode == Mode::Upload) {
        unsigned char header[kUpgradeHeaderSize];
        EncodeUpgradeHeader(static_cast<uint32_t>(size), header);
        if (!SendBlock(s, reinterpret_cast<const char*>(header), sizeof header, kBlockBytes)) {
            return Fail("plain-tcp upload: header");
        }
    }
    unsigned long long total = 0;
    for (;;) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
        if (got == 0) {
            break;
        }
        const bool sent = pieces ? SendAll(s, buffer.data(), static_cast<int>(got), 20000) ==
                                       static_cast<int>(got)
                                 : SendBlock(s, buffer.data(), got, mostPerSend);
        if (!sent) {
            return Fail("plain-tcp push: send");
        }
        total += got;
    }
    std::fclose(file);
    if (mode == Mode::Upload) {
        unsigned char reply[kUpgradeReplySize];
        if (!ReceiveExactly(s, reinterpret_cast<char*>(reply), sizeof reply) ||
            DecodeUpgradeReply(reply, kUpgradeReplySize).status != 0) {
            return Fail("plain-tcp upload: verdict");
        }
    } else {
        shutdown(s, SHUT_WR);
        char answer = 0;
        if (!(pieces ? RecvAll(s, &answer, 1, 20000) == 1 : ReceiveExactly(s, &answer, 1))) {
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
    if (argc == 5) {
        const sockaddr_in peer = Endpoint(argv[2], argv[3]);
        if (mode == "push") {
            return Push(peer, argv[4], Mode::Blocks);
        }
        if (mode == "push-pieces") {
            return Push(peer, argv[4], Mode::Pieces);
        }
        if (mode == "push-2048") {
            return Push(peer, argv[4], Mode::SmallSends);
        }
        if (mode == "upload") {
            return Push(peer, argv[4], Mode::Upload);
        }
    }
    std::fputs("usage: plain-tcp sink ADDRESS PORT\n"
               "       plain-tcp push|push-pieces|push-2048|upload ADDRESS PORT FILE\n",
               stderr);
    return 2;
}
