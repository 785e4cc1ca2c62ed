/*
 * Puts import and export actions on the phone book list's right-click menu. Import reads a contact
 * file and lets ImportPlan split it into new entries and ones left out with reasons. It then shows
 * the user a summary with capped details and hands the additions to PhoneBook in one call. Export
 * turns the selection into book entries, asks whether to write all or only those when that is
 * unclear, and writes them through ContactFile. It then reports the count, noting when vCard
 * grouping made fewer contacts than entries.
 */
#include "contactsmenu.h"

#include "messages.h"

#include <contacts/contactfile.h>
#include <contacts/importplan.h>
#include <contacts/vcardwriter.h>
#include <phonebook/phonebook.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QListView>

#include <algorithm>

namespace {

// The dialog shows this many lines of what was left out; a file of thousands says the rest
// in one line.
constexpr qsizetype ShownDetails = 500;

// Takes the list by value so it can be trimmed in place. With 1200 lines, the first 500 are kept
// and a 501st line reads "... and 700 more"; 500 or fewer lines are joined unchanged.
QString detailsText(QStringList lines)
{
    if (lines.size() > ShownDetails) {
        const qsizetype more = lines.size() - ShownDetails;
        lines.resize(ShownDetails);
        lines << ContactsMenu::tr("... and %1 more").arg(more);
    }
    return lines.join(u'\n');
}

} // namespace

ContactsMenu::ContactsMenu(QListView *list, PhoneBook &book, QWidget *window)
    : QObject(window)
    , m_list(list)
    , m_book(book)
    , m_window(window)
{
    // Parented to the list, which therefore owns and deletes them; with ActionsContextMenu set
    // below, the list's right-click menu shows exactly the actions added to it.
    auto *importAction = new QAction(tr("Import contacts..."), list);
    importAction->setObjectName(QStringLiteral("ImportContacts"));
    connect(importAction, &QAction::triggered, this, &ContactsMenu::importContacts);
    auto *exportAction = new QAction(tr("Export..."), list);
    exportAction->setObjectName(QStringLiteral("ExportContacts"));
    connect(exportAction, &QAction::triggered, this, &ContactsMenu::exportContacts);
    list->addActions({importAction, exportAction});
    list->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void ContactsMenu::importContacts()
{
    const QString path = Messages::chooseFileToOpen(m_window, tr("Import Contacts"),
                                                    {tr("Contacts (*.vcf *.vcard *.csv)"),
                                                     tr("vCard (*.vcf *.vcard)"), tr("CSV (*.csv)"),
                                                     tr("All files (*)")});
    // An empty path is taken as no choice, and nothing is read.
    if (path.isEmpty())
        return;
    const QString fileName = QFileInfo(path).fileName();
    const Contacts::ReadResult read = ContactFile::read(path);
    // A read error stops the import before any plan is made or anything is added.
    if (!read.error.isEmpty()) {
        Messages::warn(
                m_window, tr("Contacts not imported"),
                tr("%1 cannot be imported:\n%2").arg(QDir::toNativeSeparators(path), read.error));
        return;
    }
    const ImportPlan plan(read, m_book);
    // With nothing new, only the first 10 detail lines go into this message, not the list capped
    // at 500 that the confirmation dialog shows.
    if (plan.additions().isEmpty()) {
        Messages::warn(
                m_window, tr("Nothing to import"),
                tr("%1 holds no entry to add; left out: %2.\n\n%3")
                        .arg(fileName, plan.reasons(), plan.details().mid(0, 10).join(u'\n')));
        return;
    }
    // The book changes only after the user confirms; declining leaves it as it was.
    if (!Messages::ask(m_window, tr("Import Contacts"),
                       tr("%1: %2\n\nAdd them to the phone book?").arg(fileName, plan.summary()),
                       detailsText(plan.details()), tr("Add to Phone Book")))
        return;
    // A failed rewrite is reported by the window, as for any other change.
    m_book.AddEntries(plan.additions());
}

// Rows are sorted so the entries come out in list order whatever order the selection reported.
// Each row indexes listedEntries(), so every row must be a valid row of the list.
QList<BookFile::Entry> ContactsMenu::entriesOfRows(QList<int> rows) const
{
    const QList<BookFile::Entry> listed = m_book.listedEntries();
    std::sort(rows.begin(), rows.end());
    QList<BookFile::Entry> entries;
    entries.reserve(rows.size());
    for (const int row : std::as_const(rows))
        entries.append(listed.at(row));
    return entries;
}

void ContactsMenu::exportContacts()
{
    QList<int> rows;
    for (const QModelIndex &index : m_list->selectionModel()->selectedIndexes())
        rows << index.row();
    const int all = m_book.rowCount();
    // A click on an entry selects it, so a selection says little about what the user wants
    // written: with some entries selected, ask.
    bool selected = false;
    // No question is asked when nothing or every entry is selected: both export all. For example,
    // 3 of 40 selected offers "All 40 entries" and "The 3 selected"; a negative choice cancels,
    // and index 1 picks the selection.
    if (!rows.isEmpty() && rows.size() < all) {
        const int choice = Messages::choose(
                m_window, tr("Export Contacts"), tr("Which entries do you want to export?"),
                {tr("All %1 entries").arg(all), tr("The %1 selected").arg(rows.size())});
        if (choice < 0)
            return;
        selected = choice == 1;
    }
    const QList<BookFile::Entry> entries = selected ? entriesOfRows(rows) : m_book.listedEntries();
    QString title;
    if (selected)
        title = entries.size() == 1 ? tr("Export the Selected Entry")
                                    : tr("Export %1 Selected Entries").arg(entries.size());
    else
        title = tr("Export All %1 Entries").arg(entries.size());
    const QString path = Messages::chooseFileToSave(m_window, title, QStringLiteral("contacts.vcf"),
                                                    {tr("vCard 4.0 (*.vcf)"), tr("CSV (*.csv)")});
    if (path.isEmpty())
        return;
    // The absolute path with native separators is used only in the messages; the file is written
    // to the path as chosen.
    const QString shownPath = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (const std::optional<QString> error = ContactFile::write(path, entries)) {
        Messages::warn(m_window, tr("Contacts not exported"),
                       tr("The entries could not be written to %1:\n%2").arg(shownPath, *error));
        return;
    }
    // For vCard, VCardWriter may write several entries as one contact. The message then gives both
    // counts, for example "5 entries as 3 contacts"; when the counts match it gives only the
    // entries.
    QString written = entries.size() == 1 ? tr("1 entry") : tr("%1 entries").arg(entries.size());
    if (ContactFile::formatOf(path) == ContactFile::Format::VCard) {
        const qsizetype cards = VCardWriter::contacts(entries);
        if (cards != entries.size())
            written = cards == 1 ? tr("%1 as 1 contact").arg(written)
                                 : tr("%1 as %2 contacts").arg(written).arg(cards);
    }
    Messages::inform(m_window, tr("Contacts exported"),
                     tr("Exported %1 to %2.").arg(written, shownPath));
}
