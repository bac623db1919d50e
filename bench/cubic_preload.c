/* Loaded with LD_PRELOAD into the programs of the link benchmark: every TCP socket they
 * open uses cubic congestion control. A network namespace other than the host's may only
 * be given an algorithm the host allows for everyone, while a process with CAP_NET_ADMIN
 * may pick any available one for its own sockets; this leaves the host's settings alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/socket.h>

typedef int (*SocketCall)(int, int, int);

int socket(int domain, int type, int protocol) {
    static SocketCall real;
    if (real == NULL) {
        void* symbol = dlsym(RTLD_NEXT, "socket");
        memcpy(&real, &symbol, sizeof real);
    }
    const int s = real(domain, type, protocol);
    if (s >= 0 && domain == AF_INET && (type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC)) == SOCK_STREAM) {
        setsockopt(s, IPPROTO_TCP, TCP_CONGESTION, "cubic", strlen("cubic"));
    }
    return s;
}
