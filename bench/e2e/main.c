// The end-to-end benchmarks: the built varnel under an X server (Xvfb), a fake modem on a
// pseudo-terminal, XTest for clicks and keys, XDamage for the screen, inotify for files.
// Usage: bench_e2e [--rounds N] [--long-rounds N] [figure...]
//   figures: receive save roundtrip onemore startup share answering
// --long-rounds is for the figures whose calls last a minute (answering): 1 unless given.
// Run it under xvfb-run -a -s "-screen 0 1280x1024x24"; scripts/bench does.

#include "clock.h"
#include "figures.h"
#include "program.h"
#include "stats.h"

#include <ftw.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static struct bench bench;
// Where the runtime and lock folders go: tmpfs, as /run/user/<uid> and /run/lock are on a
// desktop. On this disk QLockFile's sync alone costs about a millisecond a start.
static char runtime_root[256];

static int remove_one(const char *path, const struct stat *st, int flag, struct FTW *ftw)
{
    (void)st, (void)flag, (void)ftw;
    return remove(path);
}

static void remove_tree(char *root)
{
    if (root[0] && nftw(root, remove_one, 16, FTW_DEPTH | FTW_PHYS) != 0)
        fprintf(stderr, "bench_e2e: could not remove %s\n", root);
    root[0] = '\0';
}

static void clean_up(void)
{
    programs_kill_all();
    remove_tree(bench.root);
    remove_tree(runtime_root);
}

static void on_signal(int signal) { die("ended by signal %d", signal); }

static void private_folder(const char *root, const char *variable)
{
    char path[512];
    snprintf(path, sizeof path, "%s/%s", root, variable);
    if (mkdir(path, 0700) != 0)
        die("mkdir %s", path);
    setenv(variable, path, 1);
}

static double load_average(void)
{
    double load = -1;
    FILE *file = fopen("/proc/loadavg", "r");
    if (file) {
        if (fscanf(file, "%lf", &load) != 1)
            load = -1;
        fclose(file);
    }
    return load;
}

int main(int argc, char *argv[])
{
    static const struct {
        const char *name;
        void (*run)(struct bench *);
    } figures[] = {
            {"receive", figure_receive},     {"save", figure_save_delete},
            {"roundtrip", figure_round_trip}, {"onemore", figure_one_more},
            {"startup", figure_startup},     {"share", figure_share},
            {"answering", figure_answering},
    };
    enum { FigureCount = sizeof figures / sizeof figures[0] };
    bool chosen[FigureCount] = {false};
    bool any = false;
    bench.rounds = 5;
    bench.long_rounds = 1;
    setvbuf(stdout, NULL, _IOLBF, 0); // each figure's lines as they come, through tee too
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            bench.rounds = atoi(argv[++i]);
            if (bench.rounds < 1 || bench.rounds > MaxRounds)
                die("--rounds: 1 to %d", MaxRounds);
            continue;
        }
        if (strcmp(argv[i], "--long-rounds") == 0 && i + 1 < argc) {
            bench.long_rounds = atoi(argv[++i]);
            if (bench.long_rounds < 1 || bench.long_rounds > MaxRounds)
                die("--long-rounds: 1 to %d", MaxRounds);
            continue;
        }
        bool known = false;
        for (int f = 0; f < FigureCount; ++f) {
            if (strcmp(argv[i], figures[f].name) == 0)
                chosen[f] = known = any = true;
        }
        if (!known)
            die("unknown argument %s", argv[i]);
    }

    snprintf(bench.root, sizeof bench.root, "/tmp/bench_e2e-XXXXXX");
    if (!mkdtemp(bench.root))
        die("mkdtemp");
    on_die(clean_up);
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    signal(SIGPIPE, SIG_IGN);
    // Folders of its own: varnel meets neither the user's Varnel nor their settings.
    snprintf(runtime_root, sizeof runtime_root, "/dev/shm/bench_e2e-XXXXXX");
    const char *runtime = mkdtemp(runtime_root) ? runtime_root : bench.root;
    if (runtime != runtime_root)
        runtime_root[0] = '\0';
    private_folder(runtime, "XDG_RUNTIME_DIR");
    private_folder(bench.root, "XDG_CONFIG_HOME");
    private_folder(runtime, "VARNEL_LOCK_DIR");
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    xscreen_open(&bench.screen);
    hub_open(&bench.hub, &bench.screen);
    printf("end to end: %d interleaved rounds per figure (%d for the minute-long calls); load "
           "average at the start %.2f; runtime and lock folders in %s\n",
           bench.rounds, bench.long_rounds, load_average(), runtime);
    for (int f = 0; f < FigureCount; ++f) {
        if (!any || chosen[f])
            figures[f].run(&bench);
    }
    printf("end to end: load average at the end %.2f\n", load_average());
    hub_close(&bench.hub);
    xscreen_close(&bench.screen);
    clean_up();
    return 0;
}
