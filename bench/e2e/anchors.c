#include "anchors.h"

#include "clock.h"
#include "program.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

static int open_raw(const char *slave)
{
    const int fd = open(slave, O_RDWR | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct termios raw;
    if (tcgetattr(fd, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(fd, TCSANOW, &raw);
    }
    return fd;
}

// Forks a child that opens the slave and runs body; returns once the child has the port.
static pid_t fork_on_port(const char *slave, int (*body)(int fd, const void *arg), const void *arg)
{
    int ready[2];
    if (pipe(ready) != 0)
        die("pipe");
    const pid_t pid = fork();
    if (pid < 0)
        die("fork");
    if (pid == 0) {
        close(ready[0]);
        const int fd = open_raw(slave);
        if (fd < 0)
            _exit(126);
        if (write(ready[1], "r", 1) != 1)
            _exit(126);
        _exit(body(fd, arg));
    }
    close(ready[1]);
    char c;
    if (read(ready[0], &c, 1) != 1)
        die("the anchor could not open %s", slave);
    close(ready[0]);
    return pid;
}

static void reap(pid_t pid, const char *what)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("the %s failed", what);
}

static int read_all(int fd, const void *arg)
{
    size_t left = *(const size_t *)arg;
    char buffer[65536];
    while (left > 0) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return 1;
        left -= (size_t)n < left ? (size_t)n : left;
    }
    return 0;
}

double raw_reader_ms(const char *bytes, size_t size, size_t chunk)
{
    struct modem m;
    modem_open(&m);
    m.answering = false;
    const pid_t pid = fork_on_port(m.slave, read_all, &size);
    const long long start = now_ns();
    modem_write(&m, bytes, size, chunk);
    reap(pid, "raw reader");
    const double ms = ms_since(start);
    modem_close(&m);
    return ms;
}

struct script {
    const char *const *commands;
    int count;
};

static int send_commands(int fd, const void *arg)
{
    const struct script *s = arg;
    char pending[256];
    for (int i = 0; i < s->count; ++i) {
        char line[64];
        const int length = snprintf(line, sizeof line, "%s\r", s->commands[i]);
        if (write(fd, line, (size_t)length) != length)
            return 1;
        // The reply ends with the CR LF after its word: "\r\nOK\r\n".
        size_t have = 0;
        int crlfs = 0;
        while (crlfs < 2) {
            const ssize_t n = read(fd, pending + have, sizeof pending - have);
            if (n <= 0)
                return 1;
            for (ssize_t k = 0; k < n; ++k)
                crlfs += pending[have + (size_t)k] == '\n';
            have = (have + (size_t)n) % sizeof pending;
        }
    }
    return 0;
}

long long raw_client(struct modem *m, const char *const commands[], int count)
{
    const struct script s = {commands, count};
    modem_forget(m);
    const pid_t pid = fork_on_port(m->slave, send_commands, &s);
    while (m->turns < count) {
        struct pollfd pfd = {m->master, POLLIN, 0};
        if (poll(&pfd, 1, 10000) <= 0)
            die("the raw client stopped");
        modem_read(m);
    }
    struct rusage usage;
    int status = 0;
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("the raw client failed");
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000000LL
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1000LL;
}

double save_floor_ms(const char *path, int entries)
{
    char temp[512];
    snprintf(temp, sizeof temp, "%s.floor", path);
    const long long start = now_ns();
    size_t capacity = (size_t)entries * 40 + 64, size = 0;
    char *text = malloc(capacity);
    if (!text)
        die("out of memory");
    for (int i = 1; i <= entries; ++i)
        size += (size_t)book_line(text + size, capacity - size, i);
    const int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, text, size) != (ssize_t)size || fsync(fd) != 0 || close(fd) != 0
        || rename(temp, path) != 0)
        die("the save floor could not write %s", temp);
    const double ms = ms_since(start);
    free(text);
    return ms;
}
