#pragma once

#include <remote/plainfields.h>

#include <QtGlobal>

#include <cstdio>

// A book whose rewrites fail at once: no file is touched while fuzzing.
inline QString unwritableBookPath()
{
    return QStringLiteral("/nonexistent-varnel-fuzz-dir/PBook.KDX");
}

// The failed rewrites log a warning each; millions of them would drown a finding's report.
inline void silenceQtWarnings()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
}
