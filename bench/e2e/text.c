#include "clock.h"
#include "figures.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

void text_add(struct text *t, const char *format, ...)
{
    for (;;) {
        va_list args;
        va_start(args, format);
        const int n = vsnprintf(t->bytes + t->size, t->capacity - t->size, format, args);
        va_end(args);
        if (n < 0)
            die("format");
        if (t->size + (size_t)n < t->capacity) {
            t->size += (size_t)n;
            return;
        }
        t->capacity = (t->capacity + (size_t)n + 1) * 2;
        t->bytes = realloc(t->bytes, t->capacity);
        if (!t->bytes)
            die("out of memory");
    }
}

void text_free(struct text *t)
{
    free(t->bytes);
    *t = (struct text) {0};
}

long count_lines(const char *path)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return 0;
    long lines = 0;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) {
        for (size_t i = 0; i < n; ++i)
            lines += buffer[i] == '\n';
    }
    fclose(file);
    return lines;
}

void add_call(struct text *t, const char *number, const char *name)
{
    text_add(t, "\r\nRING\r\n\r\nDATE = 1214\r\nTIME = 0930\r\nNMBR = %s\r\n", number);
    if (name)
        text_add(t, "NAME = %s\r\n", name);
    text_add(t, "\r\nRING\r\n");
}

void add_key(struct text *t, char key) { text_add(t, "\x10%c", key); }
