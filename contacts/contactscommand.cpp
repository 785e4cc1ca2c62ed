#include "contactscommand.h"

#include "contactfile.h"
#include "importplan.h"

#include <common/console.h>

#include <phonebook/bookfile.h>
#include <phonebook/phonebook.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace ContactsCommand {

namespace {

    QString tr(const char *text) { return QCoreApplication::translate("ContactsCommand", text); }

    QString shown(const QString &path) { return QDir::toNativeSeparators(path); }

    // An existing book that cannot be read would be replaced by the imports alone.
    bool bookReadable(const QString &bookPath, QTextStream &err)
    {
        if (!QFileInfo::exists(bookPath))
            return true;
        const BookFile::Bytes book = BookFile::read(bookPath);
        if (book.error.isEmpty())
            return true;
        err << Console::prefixed(
                tr("cannot read the phone book %1: %2").arg(shown(bookPath), book.error))
            << Qt::endl;
        return false;
    }

} // namespace

int importInto(PhoneBook &book, const QString &file, QTextStream &out, QTextStream &err)
{
    const Contacts::ReadResult read = ContactFile::read(file);
    if (!read.error.isEmpty()) {
        err << Console::prefixed(tr("cannot import %1: %2").arg(shown(file), read.error))
            << Qt::endl;
        return 1;
    }

    const ImportPlan plan(read, book);
    QString failure;
    const QMetaObject::Connection failed = QObject::connect(
            &book, &PhoneBook::writeFailed, &book,
            [&failure](const QString &, const QString &reason) { failure = reason; });
    book.AddEntries(plan.additions());
    QObject::disconnect(failed);
    const QString bookPath = book.filePath();
    if (!failure.isEmpty()) {
        err << Console::prefixed(
                tr("cannot write the phone book %1: %2; it is left as it was")
                        .arg(shown(QFileInfo(bookPath).absoluteFilePath()), failure))
            << Qt::endl;
        return 1;
    }

    for (const Contacts::Found &found : plan.added())
        out << tr("added %1 \"%2\": %3")
                        .arg(Contacts::describe(found.origin), found.entry.name, found.entry.number)
            << '\n';
    for (const QString &line : plan.details())
        out << tr("left out %1").arg(line) << '\n';
    out << shown(file) << ": "
        << (plan.additions().size() == 1 ? tr("added 1 entry")
                                         : tr("added %1 entries").arg(plan.additions().size()));
    if (!plan.skipped().isEmpty())
        out << tr(", left out %1: %2").arg(plan.skipped().size()).arg(plan.reasons());
    out << "; "
        << (book.rowCount() == 1
                    ? tr("%1 holds 1 entry now.").arg(shown(bookPath))
                    : tr("%1 holds %2 entries now.").arg(shown(bookPath)).arg(book.rowCount()))
        << Qt::endl;
    return 0;
}

int exportFrom(const PhoneBook &book, const QString &file, QTextStream &out, QTextStream &err)
{
    if (!ContactFile::formatOf(file)) {
        err << Console::prefixed(
                tr("cannot export to %1: name the file .vcf for vCard or .csv for CSV")
                        .arg(shown(file)))
            << Qt::endl;
        return 1;
    }
    const QList<BookFile::Entry> entries = book.listedEntries();
    if (const std::optional<QString> error = ContactFile::write(file, entries)) {
        err << Console::prefixed(tr("cannot export to %1: %2").arg(shown(file), *error))
            << Qt::endl;
        return 1;
    }
    out << (entries.size() == 1
                    ? tr("Exported 1 entry to %1.").arg(shown(file))
                    : tr("Exported %1 entries to %2.").arg(entries.size()).arg(shown(file)))
        << Qt::endl;
    return 0;
}

int run(Action action, const QString &file, const QString &bookPath, QTextStream &out,
        QTextStream &err)
{
    if (!bookReadable(bookPath, err))
        return 1;
    PhoneBook book(bookPath);
    book.LoadBook();
    return action == Action::Import ? importInto(book, file, out, err)
                                    : exportFrom(book, file, out, err);
}

} // namespace ContactsCommand
