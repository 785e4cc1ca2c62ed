#pragma once

#include <remote/fields.h>

#include <QStringList>
#include <QtGlobal>

#include <cstdio>

// The window's fields over plain members.
struct FuzzFields : Fields
{
    QString dial;
    QString name;
    QString tone;
    bool letters = false;
    QStringList inCalls; // newest first

    QString toDial() const override { return dial; }
    void setToDial(const QString &text) override { dial = text; }
    QString toName() const override { return name; }
    void setToName(const QString &text) override { name = text; }
    QString special() const override { return tone; }
    void setSpecial(const QString &text) override { tone = text; }
    bool alpha() const override { return letters; }
    void setAlpha(bool checked) override { letters = checked; }
    void addInboundCall(const QString &entry) override { inCalls.prepend(entry); }
};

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
