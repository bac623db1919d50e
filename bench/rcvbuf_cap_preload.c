/* Loaded with LD_PRELOAD into the scale benchmark: receive buffer requests are held to
 * QUARIX_RCVBUF_CAP bytes, as a kernel whose net.core.rmem_max is that value would hold
 * them. The limit is global to the machine and read-only inside a namespace, so this shows
 * a stock system's cap (212992) without touching the host's setting. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

typedef int (*SetOptionCall)(int, int, int, const void*, socklen_t);

int setsockopt(int s, int level, int name, const void* value, socklen_t length) {
    static SetOptionCall real;
    if (real == NULL) {
        void* symbol = dlsym(RTLD_NEXT, "setsockopt");
        memcpy(&real, &symbol, sizeof real);
    }
    const char* cap = getenv("QUARIX_RCVBUF_CAP");
    if (cap != NULL && level == SOL_SOCKET && name == SO_RCVBUF && length == sizeof(int)) {
        int asked;
        memcpy(&asked, value, sizeof asked);
        const int limit = atoi(cap);
        if (limit > 0 && asked > limit) {
            return real(s, level, name, &limit, sizeof limit);
        }
    }
    return real(s, level, name, value, length);
}
