// The answering machine on a V.253 voice modem, end to end: varnel takes a ringing call,
// plays a greeting and records the caller, the fake modem playing the line.
// - Pacing: a 60 s greeting already in the modem's format; each byte's arrival against
//   CONNECT + n/8000 s.
// - Intake: the caller's samples at ten times the voice rate, then <DLE>s and silence until
//   varnel's <DLE>!; the kept WAV against the samples sent.
// - CPU while a message records at the voice rate, listening in asked for, against a second
//   varnel sitting idle over the same seconds; memory after 10 s and 60 s of it.

#include "clock.h"
#include "figures.h"
#include "session.h"
#include "stats.h"

#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

enum {
    Rate = 8000,
    Dle = 16,
    Etx = 3,
    GreetingSeconds = 60,
    IntakeSeconds = 20,
    IntakeRate = 10 * Rate,
    RecordSeconds = 60,
    CpuFromSecond = 5, // the start of the recording and the click on Listen left out
    CpuSlices = 5,
    WriteEveryMs = 5,
};

// The machine's exchange for one call, in order.
static const char *const Exchange[] = {"AT+FCLASS=8", "AT+VSM=128,8000", "AT+VLS=1",
                                       "AT+VTX",      "AT+VTS=[933,0,12]", "AT+VSD=128,50",
                                       "AT+VRX",      "ATH"};
enum { ExchangeSteps = sizeof Exchange / sizeof Exchange[0] };

// The voice modem's side of one call: what it read of the greeting and when, and where the
// recording stands.
struct line {
    bool dle; // a DLE ended the last read
    // The greeting: each data byte's arrival, the expected bytes, what differed.
    const unsigned char *greeting;
    size_t greeting_size;
    long long *arrived_ns;
    size_t greeting_read;
    long long connect_ns;
    long long greeting_end_ns;
    long long last_data_ns; // the last read of greeting data
    long stray; // bytes past the greeting, or codes other than <DLE><DLE> and <DLE><ETX>
    long differing;
    // The recording: CONNECT sent, and varnel's <DLE>! read.
    bool receiving;
    bool aborted;
};

static struct line *line_of(const struct modem *m) { return m->owner; }

// A PRNG stream with what a line scanner might take for replies or codes spliced in: DLE
// runs, <DLE><ETX> and <DLE>! as data, and reply words.
static unsigned char *voice_bytes(size_t size, uint32_t seed)
{
    static const char *const Spliced[] = {"\r\nOK\r\n", "\r\nRING\r\n", "\x10\x10\x10",
                                          "\x10\x03", "\x10!", "\r\nNMBR = 0123\r\n",
                                          "CONNECT\r\n"};
    enum { SplicedCount = sizeof Spliced / sizeof Spliced[0] };
    unsigned char *bytes = malloc(size);
    if (!bytes)
        die("out of memory");
    uint32_t x = seed;
    for (size_t i = 0; i < size;) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        if (x % 509 == 0) {
            const char *s = Spliced[(x >> 9) % SplicedCount];
            for (; *s && i < size; ++s)
                bytes[i++] = (unsigned char)*s;
            continue;
        }
        bytes[i++] = (unsigned char)(x >> 24);
    }
    return bytes;
}

static size_t greeting_data(struct modem *m, const char *bytes, size_t size, long long read_ns)
{
    struct line *l = line_of(m);
    l->last_data_ns = read_ns;
    if (!l->connect_ns) {
        const struct turn *t = modem_last(m, "AT+VTX");
        l->connect_ns = t ? t->replied_ns : read_ns;
    }
    for (size_t i = 0; i < size; ++i) {
        const unsigned char byte = (unsigned char)bytes[i];
        if (!l->dle && byte == Dle) {
            l->dle = true;
            continue;
        }
        if (l->dle) {
            l->dle = false;
            if (byte == Etx) {
                l->greeting_end_ns = read_ns;
                m->data = NULL;
                modem_write(m, "\r\nOK\r\n", 6, 6);
                return i + 1;
            }
            if (byte != Dle) {
                ++l->stray;
                continue;
            }
        }
        if (l->greeting_read == l->greeting_size) {
            ++l->stray;
            continue;
        }
        l->differing += byte != l->greeting[l->greeting_read];
        l->arrived_ns[l->greeting_read++] = read_ns;
    }
    return size;
}

// While the caller speaks, varnel sends nothing but its <DLE>! at the end.
static size_t recording_data(struct modem *m, const char *bytes, size_t size, long long read_ns)
{
    (void)read_ns;
    struct line *l = line_of(m);
    for (size_t i = 0; i < size; ++i) {
        const unsigned char byte = (unsigned char)bytes[i];
        if (!l->dle) {
            l->dle = byte == Dle;
            l->stray += byte != Dle;
            continue;
        }
        l->dle = false;
        if (byte == '!') {
            l->aborted = true;
            l->receiving = false;
            m->data = NULL;
            modem_write(m, "\x10\x03\r\nOK\r\n", 8, 8);
            return i + 1;
        }
        ++l->stray;
    }
    return size;
}

static const char *voice_reply(struct modem *m, const char *command)
{
    struct line *l = line_of(m);
    // Listed as a common chip lists them: the 8-bit one is not the first, nor code 1.
    if (strcmp(command, "AT+VSM=?") == 0)
        return "\r\n129,\"IMA ADPCM\",4,0,(7200,8000),0,0\r\n"
               "128,\"8-BIT LINEAR\",8,0,(7200,8000,11025),0,0\r\n\r\nOK\r\n";
    if (strcmp(command, "AT+VTX") == 0) {
        l->dle = false;
        l->connect_ns = 0;
        m->data = greeting_data;
        return "\r\nCONNECT\r\n";
    }
    if (strcmp(command, "AT+VRX") == 0) {
        l->dle = false;
        l->receiving = true;
        m->data = recording_data;
        return "\r\nCONNECT\r\n";
    }
    if (strncmp(command, "AT#", 3) == 0 || strcmp(command, "ATA") == 0)
        return "\r\nERROR\r\n";
    return "\r\nOK\r\n";
}

// An 8-bit unsigned mono WAV at 8000 Hz: varnel plays it byte for byte.
static void write_wav(const char *path, const unsigned char *samples, size_t size)
{
    FILE *file = fopen(path, "wb");
    if (!file)
        die("cannot write %s", path);
    unsigned char header[44];
    const uint32_t fields[] = {36 + (uint32_t)size, 16, 1 | (1u << 16), Rate, Rate, 1 | (8u << 16),
                               (uint32_t)size};
    memcpy(header, "RIFF", 4);
    memcpy(header + 8, "WAVEfmt ", 8);
    memcpy(header + 36, "data", 4);
    const int at[] = {4, 16, 20, 24, 28, 32, 40};
    for (int f = 0; f < 7; ++f) {
        for (int k = 0; k < 4; ++k)
            header[at[f] + k] = (unsigned char)(fields[f] >> (8 * k));
    }
    if (fwrite(header, 1, sizeof header, file) != sizeof header
        || fwrite(samples, 1, size, file) != size || fclose(file) != 0)
        die("cannot write %s", path);
}

static uint32_t le32(const unsigned char *p)
{
    return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The samples of the one complete message in folder/messages (its data chunk), or dies.
static unsigned char *read_message(const char *folder, size_t *size, char *name, size_t name_size)
{
    char path[700];
    snprintf(path, sizeof path, "%s/messages", folder);
    DIR *dir = opendir(path);
    if (!dir)
        die("varnel kept no messages folder in %s", folder);
    int found = 0;
    for (struct dirent *e; (e = readdir(dir)) != NULL;) {
        const size_t n = strlen(e->d_name);
        if (n > 4 && strcmp(e->d_name + n - 4, ".wav") == 0) {
            snprintf(name, name_size, "%s", e->d_name);
            ++found;
        }
    }
    closedir(dir);
    if (found != 1)
        die("%d complete messages in %s, one expected", found, path);
    snprintf(path, sizeof path, "%s/messages/%s", folder, name);
    FILE *file = fopen(path, "rb");
    if (!file)
        die("cannot read %s", path);
    fseek(file, 0, SEEK_END);
    const long length = ftell(file);
    fseek(file, 0, SEEK_SET);
    unsigned char *bytes = malloc((size_t)length + 1);
    if (!bytes || fread(bytes, 1, (size_t)length, file) != (size_t)length)
        die("cannot read %s", path);
    fclose(file);
    if (length < 12 || memcmp(bytes, "RIFF", 4) != 0 || memcmp(bytes + 8, "WAVE", 4) != 0)
        die("%s is no WAV file", path);
    bool format_ok = false;
    for (long at = 12; at + 8 <= length;) {
        const uint32_t chunk = le32(bytes + at + 4);
        const unsigned char *body = bytes + at + 8;
        if (memcmp(bytes + at, "fmt ", 4) == 0 && chunk >= 16)
            format_ok = (body[0] | body[1] << 8) == 1 && (body[2] | body[3] << 8) == 1
                    && le32(body + 4) == Rate && (body[14] | body[15] << 8) == 8;
        if (memcmp(bytes + at, "data", 4) == 0) {
            if (!format_ok)
                die("%s is not mono 8000 Hz 8-bit PCM", path);
            *size = chunk <= (uint32_t)(length - at - 8) ? chunk : (size_t)(length - at - 8);
            memmove(bytes, body, *size);
            return bytes;
        }
        at += 8 + (long)chunk + (chunk & 1);
    }
    die("%s holds no data chunk", path);
}

// The machine on, answering at the first ring, with greeting.
static void write_settings(const char *greeting)
{
    char settings[700];
    snprintf(settings, sizeof settings,
             "[AnsweringMachine]\nenabled=true\nrings=1\ngreeting=%s\nmaxSeconds=3600\n",
             greeting);
    settings_write(settings);
}

// varnel on a V.253 modem with the answering machine on: up once it has asked for the voice
// formats and shown its window.
static void start_varnel(struct session *s, struct line *l, struct hub *h, const char *folder,
                         int left, int top)
{
    memset(l, 0, sizeof *l);
    modem_open(&s->modem);
    s->modem.reply = voice_reply;
    s->modem.owner = l;
    session_start_on(s, h, folder, NULL, left, top, "v253", "AT+VSM=?");
}

// What the modem read and what varnel logged, for a failure's message.
static void tell(const struct session *s)
{
    const struct line *l = line_of(&s->modem);
    fprintf(stderr, "bench_e2e: the modem read %d commands:", s->modem.turns);
    for (int i = 0; i < s->modem.turns; ++i)
        fprintf(stderr, " %s", s->modem.log[i].command);
    fprintf(stderr, "; %zu greeting bytes (%ld differing), %ld stray bytes\n", l->greeting_read,
            l->differing, l->stray);
    char path[600], text[4096];
    snprintf(path, sizeof path, "%s/program.log", s->program.folder);
    FILE *file = fopen(path, "r");
    if (file) {
        const size_t n = fread(text, 1, sizeof text - 1, file);
        text[n] = '\0';
        fclose(file);
        fprintf(stderr, "bench_e2e: varnel's log: %s\n", text);
    }
}

// hub_wait(), failing at once when varnel ends or its greeting stops for 2 s, and telling
// what was seen.
static void await(struct session *s, struct hub *h, bool (*done)(void *), void *arg,
                  int timeout_ms, const char *what)
{
    const long long deadline = now_ns() + timeout_ms * 1000000LL;
    struct line *l = line_of(&s->modem);
    while (!done(arg)) {
        int status = 0;
        if (waitpid(s->program.pid, &status, WNOHANG) == s->program.pid) {
            tell(s);
            s->program.pid = 0;
            if (WIFSIGNALED(status))
                die("varnel ended on signal %d while awaiting %s", WTERMSIG(status), what);
            die("varnel exited with status %d while awaiting %s", WEXITSTATUS(status), what);
        }
        const long long now = now_ns();
        if (s->modem.data == greeting_data && l->last_data_ns
            && now - l->last_data_ns > 2000000000LL) {
            tell(s);
            die("varnel's greeting stopped for 2 s while awaiting %s", what);
        }
        if (now > deadline) {
            tell(s);
            die("timed out waiting for %s", what);
        }
        hub_idle(h, 50);
    }
}

static bool is_receiving(void *arg) { return ((struct line *)arg)->receiving; }
static bool greeting_started(void *arg) { return modem_last(arg, "AT+VTX") != NULL; }
static bool hung_up(void *arg) { return modem_last(arg, "ATH") != NULL; }
static bool greeting_ended(void *arg) { return ((struct line *)arg)->greeting_end_ns != 0; }

// Every step of the exchange came, once and in order, and nothing else.
static void check_exchange(const struct modem *m)
{
    bool in_order = m->turns == ExchangeSteps;
    for (int i = 0; in_order && i < ExchangeSteps; ++i)
        in_order = strcmp(m->log[i].command, Exchange[i]) == 0;
    if (in_order)
        return;
    fprintf(stderr, "bench_e2e: the machine's exchange came as:");
    for (int i = 0; i < m->turns; ++i)
        fprintf(stderr, " %s", m->log[i].command);
    fputc('\n', stderr);
    die("the answering machine's exchange is not the one expected");
}

// Frames data[from, to) for the line, each byte 16 doubled; a doubled 16 that ends the
// range has its second byte carried to the next write, so a DLE pair is sometimes split.
static size_t frame(const unsigned char *data, size_t from, size_t to, char *out, bool *carry)
{
    size_t n = 0;
    if (*carry)
        out[n++] = Dle, *carry = false;
    for (size_t i = from; i < to; ++i) {
        out[n++] = (char)data[i];
        if (data[i] == Dle) {
            if (i + 1 == to)
                *carry = true;
            else
                out[n++] = Dle;
        }
    }
    return n;
}

struct memory {
    double rss_mb, hwm_mb;
};

static struct memory memory_of(pid_t pid)
{
    char path[64], row[256];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE *file = fopen(path, "r");
    struct memory mem = {-1, -1};
    if (!file)
        return mem;
    long kb;
    while (fgets(row, sizeof row, file)) {
        if (sscanf(row, "VmRSS: %ld", &kb) == 1)
            mem.rss_mb = kb / 1024.0;
        if (sscanf(row, "VmHWM: %ld", &kb) == 1)
            mem.hwm_mb = kb / 1024.0;
    }
    fclose(file);
    return mem;
}

// Sends the caller's samples at rate bytes a second in writes every WriteEveryMs, serving the
// hub between them, until seconds have passed; calls at(second, arg) as each whole second
// starts. Returns the samples written; took_s: how long writing them took (more than seconds
// when varnel fell behind and the pty filled up).
static size_t speak(struct session *s, struct hub *h, const unsigned char *data, double seconds,
                    int rate, void (*at)(int, void *), void *arg, double *took_s)
{
    const size_t total = (size_t)(seconds * rate);
    char *out = malloc(2 * (size_t)rate + 2);
    if (!out)
        die("out of memory");
    bool carry = false;
    size_t sent = 0;
    int second = -1;
    const long long start = now_ns();
    while (sent < total) {
        const long long elapsed = now_ns() - start;
        if (at && elapsed / 1000000000LL > second)
            at(++second, arg);
        size_t due = (size_t)((double)elapsed * rate / 1e9);
        due = due > total ? total : due;
        due = due - sent > (size_t)rate ? sent + (size_t)rate : due;
        if (due > sent) {
            const size_t n = frame(data, sent, due, out, &carry);
            modem_write(&s->modem, out, n, n);
            sent = due;
        }
        if (!line_of(&s->modem)->receiving)
            die("varnel ended the recording after %zu of %zu samples", sent, total);
        hub_idle(h, WriteEveryMs);
    }
    if (carry)
        modem_write(&s->modem, "\x10", 1, 1);
    *took_s = (double)(now_ns() - start) / 1e9;
    free(out);
    return sent;
}

// The line reports silence; the modem goes on sending it, as a line does, until <DLE>!.
static void end_with_silence(struct session *s, struct hub *h, struct line *l)
{
    modem_write(&s->modem, "\x10s", 2, 2);
    char hush[Rate / 50];
    memset(hush, 0x80, sizeof hush);
    const long long deadline = now_ns() + 10000000000LL;
    while (!l->aborted) {
        if (now_ns() > deadline)
            die("varnel sent no <DLE>! after <DLE>s");
        modem_write(&s->modem, hush, sizeof hush, sizeof hush);
        hub_idle(h, 20);
    }
    await(s, h, hung_up, &s->modem, 10000, "the hang-up after the message");
}

struct pacing {
    double late_ms, early_ms; // the largest deviation each way from CONNECT + n/8000 s
    double lead_ms; // the median deviation after the first second: how far ahead varnel keeps
                    // the modem fed
    double spread_ms; // the largest deviation from that steady lead after the first second
    double drift_ms; // the lead in the last 5 s less the lead in seconds 1 to 6
    double play_s; // CONNECT to <DLE><ETX>
};

static int by_value(const void *a, const void *b)
{
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

// The median of dev[from, to), sorting that part in place.
static double median_of(double *dev, size_t from, size_t to)
{
    qsort(dev + from, to - from, sizeof *dev, by_value);
    return dev[from + (to - from) / 2];
}

static struct pacing pacing_of(const struct line *l)
{
    const size_t n = l->greeting_read;
    if (n < (size_t)GreetingSeconds * Rate)
        die("the greeting arrived short: %zu bytes", n);
    double *dev = malloc(n * sizeof *dev);
    if (!dev)
        die("out of memory");
    struct pacing p = {.late_ms = -1e9, .early_ms = 1e9};
    for (size_t i = 0; i < n; ++i) {
        dev[i] = (double)(l->arrived_ns[i] - l->connect_ns) / 1e6 - (double)i * 1000.0 / Rate;
        p.late_ms = dev[i] > p.late_ms ? dev[i] : p.late_ms;
        p.early_ms = dev[i] < p.early_ms ? dev[i] : p.early_ms;
    }
    p.play_s = (double)(l->greeting_end_ns - l->connect_ns) / 1e9;
    // The first second goes out ahead of its time by design, up to the lead at once: after
    // it, how far the bytes stray from the steady lead, and whether the lead drifts from
    // seconds 1 to 6 to the last 5.
    double low = 1e9, high = -1e9;
    for (size_t i = Rate; i < n; ++i) {
        low = dev[i] < low ? dev[i] : low;
        high = dev[i] > high ? dev[i] : high;
    }
    const double first = median_of(dev, Rate, 6 * Rate);
    const double last = median_of(dev, n - 5 * Rate, n);
    p.drift_ms = last - first;
    p.lead_ms = median_of(dev, Rate, n);
    p.spread_ms = high - p.lead_ms > p.lead_ms - low ? high - p.lead_ms : p.lead_ms - low;
    free(dev);
    return p;
}

struct intake_memory {
    pid_t pid;
    struct memory early, late;
};

static void sample_intake_memory(int second, void *arg)
{
    struct intake_memory *m = arg;
    if (second == 2)
        m->early = memory_of(m->pid);
}

struct call_one {
    struct pacing pacing;
    size_t sent, kept;
    double took_s; // to write what was sent
    bool equal;
    struct memory early, late;
};

// One call with the 60 s greeting, then the message at ten times the voice rate.
static struct call_one pacing_and_intake(struct bench *b, int round, const char *greeting_path,
                                         const unsigned char *greeting, size_t greeting_size)
{
    char folder[512], name[40];
    snprintf(name, sizeof name, "answering-intake-%d", round);
    folder_make(folder, sizeof folder, b->root, name, 0);
    write_settings(greeting_path);
    struct session s;
    struct line l;
    start_varnel(&s, &l, &b->hub, folder, -1, -1);
    l.greeting = greeting;
    l.greeting_size = greeting_size;
    l.arrived_ns = malloc(greeting_size * sizeof *l.arrived_ns);
    if (!l.arrived_ns)
        die("out of memory");

    modem_write(&s.modem, "\r\nRING\r\n", 8, 8);
    await(&s, &b->hub, greeting_started, &s.modem, 10000, "the greeting's CONNECT");
    await(&s, &b->hub, greeting_ended, &l, (GreetingSeconds + 20) * 1000, "the greeting's end");
    await(&s, &b->hub, is_receiving, &l, 10000, "AT+VRX after the greeting");
    struct call_one r = {.pacing = pacing_of(&l)};
    if (l.greeting_read != greeting_size || l.differing || l.stray)
        die("the greeting arrived with %zu of %zu bytes, %ld differing, %ld stray",
            l.greeting_read, greeting_size, l.differing, l.stray);

    unsigned char *message = voice_bytes((size_t)IntakeSeconds * IntakeRate, 0x5eed1u + round);
    struct intake_memory mem = {s.program.pid, {-1, -1}, {-1, -1}};
    r.sent = speak(&s, &b->hub, message, IntakeSeconds, IntakeRate, sample_intake_memory, &mem,
                   &r.took_s);
    r.late = memory_of(s.program.pid);
    r.early = mem.early;
    end_with_silence(&s, &b->hub, &l);
    check_exchange(&s.modem);
    char file[256];
    unsigned char *kept = read_message(folder, &r.kept, file, sizeof file);
    r.equal = r.kept == r.sent && memcmp(kept, message, r.sent) == 0;
    if (!r.equal) {
        size_t first = 0;
        while (first < r.kept && first < r.sent && kept[first] == message[first])
            ++first;
        printf("answering round %d: %s holds %zu bytes, %zu sent; the first difference at "
               "byte %zu\n",
               round + 1, file, r.kept, r.sent, first);
    }
    free(kept);
    free(message);
    free(l.arrived_ns);
    session_stop(&s, &b->hub);
    return r;
}

struct recording_run {
    struct session *s, *idle;
    struct hub *h;
    long long cpu_ns, idle_cpu_ns, slice_start;
    int slice_seconds;
    struct series share, idle_share;
    struct memory at10, at_end;
    off_t log_before_listen;
};

static off_t file_size(const char *folder, const char *name)
{
    char path[600];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    struct stat st;
    return stat(path, &st) == 0 ? st.st_size : 0;
}

static void slice(struct recording_run *r)
{
    const long long now = now_ns();
    const long long cpu = program_cpu_ns(r->s->program.pid);
    const long long idle_cpu = program_cpu_ns(r->idle->program.pid);
    if (r->slice_start) {
        const double wall = (double)(now - r->slice_start);
        series_add(&r->share, (double)(cpu - r->cpu_ns) / wall * 100);
        series_add(&r->idle_share, (double)(idle_cpu - r->idle_cpu_ns) / wall * 100);
    }
    r->slice_start = now;
    r->cpu_ns = cpu;
    r->idle_cpu_ns = idle_cpu;
}

static void on_recording_second(int second, void *arg)
{
    struct recording_run *r = arg;
    if (second == 2) {
        // Listening in: the left half of the strip that stands in the Answer button's place.
        r->log_before_listen = file_size(r->s->program.folder, "program.log");
        const struct rect listen = {AnswerButton.x, AnswerButton.y, AnswerButton.w / 3,
                                    AnswerButton.h};
        session_click(r->s, r->h, listen);
    }
    if (second == 10)
        r->at10 = memory_of(r->s->program.pid);
    if (second >= CpuFromSecond && second < RecordSeconds
        && (second - CpuFromSecond) % r->slice_seconds == 0)
        slice(r);
}

// What varnel wrote to its log after the click on Listen, on one line.
static void print_log_since(const char *folder, off_t from)
{
    char path[600], text[1024];
    snprintf(path, sizeof path, "%s/program.log", folder);
    FILE *file = fopen(path, "r");
    if (!file)
        return;
    fseek(file, from, SEEK_SET);
    const size_t n = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[n] = '\0';
    for (char *c = text; *c; ++c)
        *c = *c == '\n' ? ' ' : *c;
    printf("answering: varnel's log after Listen was clicked: %s\n", n ? text : "(nothing)");
}

struct call_two {
    struct series share, idle_share;
    struct memory at10, at_end;
};

// One call recorded at the voice rate for RecordSeconds, a second varnel idle beside it.
static struct call_two record_at_voice_rate(struct bench *b, int round, const char *greeting_path)
{
    char folder[512], idle_folder[512], name[40];
    snprintf(name, sizeof name, "answering-cpu-%d", round);
    folder_make(folder, sizeof folder, b->root, name, 0);
    snprintf(name, sizeof name, "answering-idle-%d", round);
    folder_make(idle_folder, sizeof idle_folder, b->root, name, 0);
    write_settings(greeting_path);
    struct session s, idle;
    struct line l, idle_line;
    start_varnel(&s, &l, &b->hub, folder, -1, -1);
    // Well clear of the first window: the click on Listen must not land on this one.
    start_varnel(&idle, &idle_line, &b->hub, idle_folder, 800, 0);

    modem_write(&s.modem, "\r\nRING\r\n", 8, 8);
    await(&s, &b->hub, is_receiving, &l, 20000, "AT+VRX");
    unsigned char *message = voice_bytes((size_t)RecordSeconds * Rate, 0xca11u + round);
    struct recording_run r = {.s = &s, .idle = &idle, .h = &b->hub};
    r.slice_seconds = (RecordSeconds - CpuFromSecond) / CpuSlices;
    double took_s;
    speak(&s, &b->hub, message, RecordSeconds, Rate, on_recording_second, &r, &took_s);
    slice(&r);
    r.at_end = memory_of(s.program.pid);
    print_log_since(folder, r.log_before_listen);
    end_with_silence(&s, &b->hub, &l);
    check_exchange(&s.modem);
    size_t kept;
    char file[256];
    unsigned char *samples = read_message(folder, &kept, file, sizeof file);
    if (kept != (size_t)RecordSeconds * Rate || memcmp(samples, message, kept) != 0)
        die("the message at the voice rate kept %zu of %d samples, or changed them", kept,
            RecordSeconds * Rate);
    free(samples);
    free(message);
    if (idle.modem.turns != 0)
        die("the idle varnel sent %s and more: it was not idle", idle.modem.log[0].command);
    session_stop(&s, &b->hub);
    session_stop(&idle, &b->hub);
    return (struct call_two) {r.share, r.idle_share, r.at10, r.at_end};
}

static void add_all(struct series *to, const struct series *from)
{
    for (int i = 0; i < from->count; ++i)
        series_add(to, from->values[i]);
}

void figure_answering(struct bench *b)
{
    const int rounds = b->long_rounds;
    char greeting_path[512], short_path[512];
    snprintf(greeting_path, sizeof greeting_path, "%s/greeting-60s.wav", b->root);
    snprintf(short_path, sizeof short_path, "%s/greeting-1s.wav", b->root);
    unsigned char *greeting = voice_bytes((size_t)GreetingSeconds * Rate, 0x9e3779b9u);
    write_wav(greeting_path, greeting, (size_t)GreetingSeconds * Rate);
    write_wav(short_path, greeting, Rate);

    struct series late = {0}, early = {0}, lead = {0}, spread = {0}, play = {0}, drift = {0};
    struct series intake_ok = {0}, growth = {0}, share = {0}, idle_share = {0}, rec_growth = {0};
    size_t sent = 0, kept = 0;
    double hwm = 0, intake_rate = 0;
    for (int round = 0; round < rounds; ++round) {
        const struct call_one one = pacing_and_intake(b, round, greeting_path, greeting,
                                                      (size_t)GreetingSeconds * Rate);
        const struct pacing *p = &one.pacing;
        series_add(&late, p->late_ms);
        series_add(&early, -p->early_ms);
        series_add(&lead, -p->lead_ms);
        series_add(&spread, p->spread_ms);
        series_add(&play, p->play_s);
        series_add(&drift, p->drift_ms);
        series_add(&intake_ok, one.equal);
        series_add(&growth, one.late.rss_mb - one.early.rss_mb);
        sent = one.sent, kept = one.kept;
        const double rate = (double)one.sent / one.took_s;
        intake_rate = round == 0 || rate < intake_rate ? rate : intake_rate;
        hwm = one.late.hwm_mb > hwm ? one.late.hwm_mb : hwm;
        printf("answering round %d: greeting of %d s: bytes up to %.2f ms late and %.2f ms early "
               "against CONNECT + n/8000 s, played in %.3f s; after its first second a steady "
               "lead of %.2f ms, every byte within %.2f ms of it, the lead drifting %+.2f ms\n",
               round + 1, GreetingSeconds, p->late_ms, -p->early_ms, p->play_s, -p->lead_ms,
               p->spread_ms, p->drift_ms);
        printf("answering round %d: intake at %d bytes/s for %d s: %zu samples sent in %.3f s "
               "(%.0f a second), %zu kept, %s; VmRSS %.1f MB after 2 s, %.1f MB after %d s "
               "(VmHWM %.1f MB)\n",
               round + 1, IntakeRate, IntakeSeconds, one.sent, one.took_s,
               (double)one.sent / one.took_s, one.kept,
               one.equal ? "equal" : "NOT EQUAL", one.early.rss_mb, one.late.rss_mb,
               IntakeSeconds, one.late.hwm_mb);

        const struct call_two two = record_at_voice_rate(b, round, short_path);
        add_all(&share, &two.share);
        add_all(&idle_share, &two.idle_share);
        series_add(&rec_growth, two.at_end.rss_mb - two.at10.rss_mb);
        hwm = two.at_end.hwm_mb > hwm ? two.at_end.hwm_mb : hwm;
        printf("answering round %d: recording at %d bytes/s in writes every %d ms, listening in "
               "asked for: %s %% of a core over %d slices; the same seconds of an idle varnel: "
               "%s %%; VmRSS %.1f MB after 10 s, %.1f MB after %d s (VmHWM %.1f MB)\n",
               round + 1, Rate, WriteEveryMs, series_text(&two.share, 3), two.share.count,
               series_text(&two.idle_share, 3), two.at10.rss_mb, two.at_end.rss_mb, RecordSeconds,
               two.at_end.hwm_mb);
    }
    free(greeting);
    settings_remove();

    char value[512];
    snprintf(value, sizeof value,
             "bytes at most %s ms late, %s ms early against CONNECT + n/8000 s; %d s played in "
             "%s s",
             series_text(&late, 2), series_text(&early, 1), GreetingSeconds, series_text(&play, 3));
    summary_row("Greeting pacing against real time over 60 s, V.253 (end to end)", value,
                "within +-20 ms of real time",
                series_max(&late) <= 20 && series_max(&early) <= 20
                        && series_max(&play) <= GreetingSeconds + 0.02
                        && series_min(&play) >= GreetingSeconds - 0.02);
    snprintf(value, sizeof value,
             "after the first second every byte within %s ms of a steady lead of %s ms; the lead "
             "drifts %s ms over the greeting",
             series_text(&spread, 2), series_text(&lead, 1), series_text(&drift, 2));
    summary_row("Greeting pacing about its lead over 60 s, V.253 (end to end)", value,
                "within +-20 ms of the lead; drift within +-20 ms",
                series_max(&spread) <= 20 && series_max(&drift) <= 20 && series_min(&drift) >= -20);
    int equal_rounds = 0;
    for (int i = 0; i < intake_ok.count; ++i)
        equal_rounds += intake_ok.values[i] == 1;
    snprintf(value, sizeof value,
             "%zu samples sent at %.0f bytes/s or more, %zu kept (last round); equal in %d of %d "
             "rounds",
             sent, intake_rate, kept, equal_rounds, intake_ok.count);
    summary_row("Message intake at 10x the voice rate, the kept WAV against the bytes sent "
                "(end to end)",
                value, "no byte lost, added or changed at 80,000 bytes/s (within 1%)",
                series_min(&intake_ok) == 1 && intake_rate >= 0.99 * IntakeRate);
    snprintf(value, sizeof value,
             "%s%% of a core while recording at 8000 bytes/s with Listen clicked (no sound "
             "device: nothing plays); idle varnel %s%% over the same seconds",
             series_text(&share, 3), series_text(&idle_share, 3));
    summary_row("CPU while a message records (end to end)", value, "< 2% of one core",
                series_max(&share) < 2);
    // Flat: well under what the samples taken meanwhile would add if they were kept.
    const double voice_mb = (double)(RecordSeconds - 10) * Rate / (1 << 20);
    const double intake_mb = (double)(IntakeSeconds - 2) * IntakeRate / (1 << 20);
    snprintf(value, sizeof value,
             "VmRSS grew %s MB from 10 s to %d s recording at the voice rate (%.2f MB taken "
             "meanwhile), %s MB from 2 s to %d s at 10x (%.2f MB taken); VmHWM %.1f MB",
             series_text(&rec_growth, 2), RecordSeconds, voice_mb, series_text(&growth, 2),
             IntakeSeconds, intake_mb, hwm);
    summary_row("Memory while a message records (end to end)", value,
                "flat: growth under a quarter of the samples taken meanwhile",
                series_max(&rec_growth) < voice_mb / 4 && series_max(&growth) < intake_mb / 4);
}
