#include "program.h"

#include "clock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

int book_line(char *line, size_t size, int i)
{
    const unsigned number = (unsigned)i * 7919u % 1000000000u;
    return snprintf(line, size, "\"Name %06d\",\"0%09u\"\r\n", i, number);
}

void folder_make(char *folder, size_t size, const char *root, const char *name, int entries)
{
    snprintf(folder, size, "%s/%s", root, name);
    if (mkdir(folder, 0700) != 0)
        die("mkdir %s", folder);
    if (entries == 0)
        return;
    char path[512];
    snprintf(path, sizeof path, "%s/PBook.KDX", folder);
    FILE *file = fopen(path, "wb");
    if (!file)
        die("cannot write %s", path);
    char line[64];
    for (int i = 1; i <= entries; ++i)
        fwrite(line, 1, (size_t)book_line(line, sizeof line, i), file);
    if (fclose(file) != 0)
        die("cannot write %s", path);
}

void settings_write(const char *contents)
{
    char path[600];
    snprintf(path, sizeof path, "%s/varnel", getenv("XDG_CONFIG_HOME"));
    mkdir(path, 0700);
    strncat(path, "/varnel.conf", sizeof path - strlen(path) - 1);
    FILE *file = fopen(path, "w");
    if (!file)
        die("cannot write %s", path);
    fputs(contents, file);
    fclose(file);
}

void settings_remove(void)
{
    char path[600];
    snprintf(path, sizeof path, "%s/varnel/varnel.conf", getenv("XDG_CONFIG_HOME"));
    unlink(path);
}

// The programs running, so a failure anywhere still ends them all.
enum { MaxRunning = 16 };
static pid_t running[MaxRunning];

static void remember(pid_t pid, pid_t was)
{
    for (int i = 0; i < MaxRunning; ++i) {
        if (running[i] == was) {
            running[i] = pid;
            return;
        }
    }
}

void programs_kill_all(void)
{
    for (int i = 0; i < MaxRunning; ++i) {
        if (running[i] > 0) {
            kill(running[i], SIGKILL);
            waitpid(running[i], NULL, 0);
            running[i] = 0;
        }
    }
}

void program_start(struct program *p, const char *folder, char *const argv[],
                   const char *const env[], bool pipe_err)
{
    int fds[2] = {-1, -1};
    if (pipe_err && pipe(fds) != 0)
        die("pipe");
    snprintf(p->folder, sizeof p->folder, "%s", folder);
    p->pid = fork();
    if (p->pid < 0)
        die("fork");
    if (p->pid == 0) {
        if (chdir(folder) != 0)
            _exit(126);
        const int log = open("program.log", O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(log, STDOUT_FILENO);
        dup2(pipe_err ? fds[1] : log, STDERR_FILENO);
        if (pipe_err)
            close(fds[0]);
        for (int i = 0; env && env[i]; ++i)
            putenv((char *)env[i]);
        execv(argv[0], argv);
        _exit(127);
    }
    remember(p->pid, 0);
    if (pipe_err)
        close(fds[1]);
    p->err = pipe_err ? fds[0] : -1;
}

bool program_stop(struct program *p)
{
    if (p->pid <= 0)
        return true;
    kill(p->pid, SIGTERM);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 1000 && !ended; ++i) {
        ended = waitpid(p->pid, &status, WNOHANG) == p->pid;
        if (!ended)
            usleep(10000);
    }
    if (!ended) {
        kill(p->pid, SIGKILL);
        waitpid(p->pid, &status, 0);
    }
    remember(0, p->pid);
    if (p->err >= 0)
        close(p->err);
    p->err = -1;
    p->pid = 0;
    return ended;
}

// Summed over its threads: Qt reads the X connection on a thread of its own.
long long program_cpu_ns(pid_t pid)
{
    char path[320];
    snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
    DIR *tasks = opendir(path);
    if (!tasks)
        return -1;
    long long total = 0;
    for (struct dirent *task; (task = readdir(tasks)) != NULL;) {
        if (task->d_name[0] == '.')
            continue;
        snprintf(path, sizeof path, "/proc/%d/task/%s/schedstat", (int)pid, task->d_name);
        FILE *file = fopen(path, "r");
        long long ns = 0;
        if (file) {
            if (fscanf(file, "%lld", &ns) == 1)
                total += ns;
            fclose(file);
        }
    }
    closedir(tasks);
    return total;
}
