// Calls on other screens: varnel sharing its calls on the loopback with 16 NCID clients, one of
// which never reads. From the write of a caller's block to its CID line at each of the 15 that
// read (the slowest of them and their median); and the CPU varnel spends while all 16 sit idle.

#include "clock.h"
#include "figures.h"
#include "session.h"
#include "stats.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

enum { Clients = 16, Readers = Clients - 1, LineSize = 4096 };

struct client {
    int fd;
    char line[LineSize];
    size_t length;
    long long seen_ns; // the awaited CID line arrived
};

static int free_port(void)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, (struct sockaddr *)&address, sizeof address) != 0
        || getsockname(fd, (struct sockaddr *)&address, &size) != 0)
        die("no free port on the loopback");
    close(fd);
    return ntohs(address.sin_port);
}

static int connect_to(int port, bool stalled)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        die("socket");
    if (stalled) {
        // Small, so what varnel queues for it shows on its side soon.
        const int size = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    const struct sockaddr_in address = {.sin_family = AF_INET,
                                        .sin_port = htons((uint16_t)port),
                                        .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    for (int tries = 0; connect(fd, (const struct sockaddr *)&address, sizeof address) != 0;
         ++tries) {
        if (tries == 100)
            die("varnel does not share its calls on port %d", port);
        usleep(20000);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// Reads what has come; a whole line holding wanted marks the client as served.
static void take(struct client *c, const char *wanted)
{
    char buffer[LineSize];
    ssize_t n;
    while ((n = read(c->fd, buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                if (c->length < LineSize - 1)
                    c->line[c->length++] = buffer[i];
                continue;
            }
            c->line[c->length] = '\0';
            if (!c->seen_ns && strstr(c->line, wanted))
                c->seen_ns = now_ns();
            c->length = 0;
        }
    }
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
        die("varnel closed a client that reads");
}

// Serves the readers until each has seen a line holding wanted.
static void await_all(struct client *readers, const char *wanted, const char *what)
{
    const long long deadline = now_ns() + 10000000000LL;
    for (;;) {
        struct pollfd fds[Readers];
        int waiting = 0;
        for (int i = 0; i < Readers; ++i) {
            take(&readers[i], wanted);
            fds[i] = (struct pollfd) {readers[i].fd, POLLIN, 0};
            waiting += !readers[i].seen_ns;
        }
        if (!waiting)
            return;
        if (now_ns() > deadline)
            die("timed out waiting for %s", what);
        poll(fds, Readers, 10);
    }
}

static int compare(const void *a, const void *b)
{
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

void figure_share(struct bench *b)
{
    char folder[512];
    folder_make(folder, sizeof folder, b->root, "share", 1000);
    const int port = free_port();
    char settings[64];
    snprintf(settings, sizeof settings, "[Network]\nshare=local\nport=%d\n", port);
    settings_write(settings);
    struct session s;
    session_start(&s, &b->hub, folder, NULL, -1, -1);

    struct client readers[Readers];
    for (int i = 0; i < Readers; ++i) {
        readers[i] = (struct client) {.fd = connect_to(port, false)};
    }
    await_all(readers, "300 End of call log", "the call log at connect");
    const int stalled = connect_to(port, true);

    struct series slowest = {0}, median = {0};
    for (int round = 0; round < b->rounds; ++round) {
        char number[16], wanted[40];
        snprintf(number, sizeof number, "0897%06d", round);
        snprintf(wanted, sizeof wanted, "*NMBR*%s*", number);
        for (int i = 0; i < Readers; ++i)
            readers[i].seen_ns = 0;
        struct text call = {0};
        add_call(&call, number, NULL);
        modem_write(&s.modem, call.bytes, call.size, 64);
        const long long written = now_ns();
        text_free(&call);
        await_all(readers, wanted, "the call at every reading client");
        double ms[Readers];
        for (int i = 0; i < Readers; ++i)
            ms[i] = (double)(readers[i].seen_ns - written) / 1e6;
        qsort(ms, Readers, sizeof ms[0], compare);
        series_add(&slowest, ms[Readers - 1]);
        series_add(&median, ms[Readers / 2]);
        printf("share round %d: the call at 15 reading clients after %.3f ms (median %.3f ms), "
               "one client stalled\n",
               round + 1, ms[Readers - 1], ms[Readers / 2]);
        hub_idle(&b->hub, 200); // the next call ends this one, as a next caller does
    }

    // Idle: nothing comes from the modem, the clients only listen.
    const long long cpu_before = program_cpu_ns(s.program.pid);
    const long long idle_start = now_ns();
    hub_idle(&b->hub, 5000);
    const double idle_share =
            (double)(program_cpu_ns(s.program.pid) - cpu_before) / (double)(now_ns() - idle_start);

    for (int i = 0; i < Readers; ++i)
        close(readers[i].fd);
    close(stalled);
    session_stop(&s, &b->hub);
    settings_remove();

    char value[512];
    snprintf(value, sizeof value,
             "%s ms to the slowest of 15 reading clients (their median %s ms), one stalled; "
             "idle with 16 connected: %.3f%% of a core",
             series_text(&slowest, 3), series_text(&median, 3), idle_share * 100);
    summary_row("A call to 15 NCID clients, one more stalled (end to end)", value,
                "<= 5 ms; idle < 0.1% of a core",
                series_median(&slowest) <= 5.0 && idle_share < 0.001);
}
