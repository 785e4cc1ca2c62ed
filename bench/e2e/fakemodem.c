#include "fakemodem.h"

#include "clock.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

void modem_open(struct modem *m)
{
    memset(m, 0, sizeof *m);
    m->answering = true;
    m->master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m->master < 0 || grantpt(m->master) != 0 || unlockpt(m->master) != 0)
        die("no pseudo-terminal");
    snprintf(m->slave, sizeof m->slave, "%s", ptsname(m->master));
    // Held open so the master never hangs up while no program has the port (between starts):
    // a hung-up master makes every poll() return at once, and the harness would spin.
    m->held = open(m->slave, O_RDWR | O_NOCTTY);
    if (m->held < 0)
        die("cannot open %s", m->slave);
    // Raw on both sides: the program sets its end raw too, this keeps bytes as written.
    struct termios raw;
    if (tcgetattr(m->master, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(m->master, TCSANOW, &raw);
    }
    fcntl(m->master, F_SETFL, fcntl(m->master, F_GETFL) | O_NONBLOCK);
}

void modem_close(struct modem *m)
{
    if (m->master >= 0)
        close(m->master);
    if (m->held >= 0)
        close(m->held);
    m->master = m->held = -1;
}

const char *modem_reply(const char *command)
{
    if (strncmp(command, "ATA", 3) == 0 || strncmp(command, "AT#VLS", 6) == 0)
        return "\r\nVCON\r\n";
    return "\r\nOK\r\n";
}

static void write_all(struct modem *m, const char *bytes, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(m->master, bytes, size);
        if (n < 0 && errno == EAGAIN) {
            // The pty is full: the program is behind. Its commands are still read meanwhile,
            // so neither side waits on the other.
            struct pollfd pfd = {m->master, POLLOUT | POLLIN, 0};
            if (poll(&pfd, 1, 60000) <= 0)
                die("the program stopped reading the port");
            if (pfd.revents & POLLIN)
                modem_read(m);
            if (m->on_full)
                m->on_full(m->on_full_arg);
            continue;
        }
        if (n <= 0)
            die("write to the pseudo-terminal: %s", strerror(errno));
        bytes += n;
        size -= (size_t)n;
        m->bytes_written += n;
    }
}

void modem_write(struct modem *m, const char *bytes, size_t size, size_t chunk)
{
    for (size_t at = 0; at < size; at += chunk)
        write_all(m, bytes + at, size - at < chunk ? size - at : chunk);
}

void modem_forget(struct modem *m) { m->turns = 0; }

void modem_flush(struct modem *m)
{
    tcflush(m->held, TCIOFLUSH);
    m->pending_len = 0;
}

const struct turn *modem_last(const struct modem *m, const char *prefix)
{
    for (int i = m->turns - 1; i >= 0; --i) {
        if (strncmp(m->log[i].command, prefix, strlen(prefix)) == 0)
            return &m->log[i];
    }
    return NULL;
}

static void command_read(struct modem *m, const char *command, long long read_ns)
{
    struct turn *t = &m->log[m->turns < MaxTurns ? m->turns++ : MaxTurns - 1];
    snprintf(t->command, sizeof t->command, "%.31s", command);
    t->read_ns = read_ns;
    t->replied_ns = 0;
    if (m->answering) {
        const char *reply = m->reply ? m->reply(m, command) : modem_reply(command);
        write_all(m, reply, strlen(reply));
        t->replied_ns = now_ns();
    }
}

// Hands the pending bytes from offset from on to the data handler while it is set, and
// keeps those it leaves (the commands after the end of the data).
static void take_data(struct modem *m, size_t from, long long read_ns)
{
    while (m->data && from < m->pending_len) {
        const size_t size = m->pending_len - from;
        const size_t taken = m->data(m, m->pending + from, size, read_ns);
        memmove(m->pending + from, m->pending + from + taken, size - taken);
        m->pending_len -= taken;
        if (taken < size && m->data)
            die("the data handler left bytes while it holds the line");
    }
    m->pending[m->pending_len] = '\0';
}

void modem_read(struct modem *m)
{
    for (;;) {
        const ssize_t n = read(m->master, m->pending + m->pending_len,
                               sizeof m->pending - 1 - m->pending_len);
        const long long read_ns = now_ns();
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN && errno != EIO)
                die("read from the pseudo-terminal: %s", strerror(errno));
            return; // EIO: no program has the port open (yet, or any more)
        }
        m->pending_len += (size_t)n;
        take_data(m, m->pending_len - (size_t)n, read_ns);
        char *cr;
        while ((cr = memchr(m->pending, '\r', m->pending_len)) != NULL) {
            *cr = '\0';
            char *line = m->pending;
            while (*line == '\n')
                ++line;
            if (*line)
                command_read(m, line, read_ns);
            const size_t used = (size_t)(cr + 1 - m->pending);
            memmove(m->pending, cr + 1, m->pending_len - used);
            m->pending_len -= used;
            // The command's reply may have opened voice data: what followed it is data.
            take_data(m, 0, read_ns);
        }
        if (m->pending_len == sizeof m->pending - 1)
            m->pending_len = 0; // no CR in a full buffer: not a command
    }
}
