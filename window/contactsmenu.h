#pragma once

#include <phonebook/bookfile.h>

#include <QList>
#include <QObject>

class PhoneBook;
class QListView;
class QWidget;

// The Book list's context menu: "Import contacts..." from a vCard or CSV file, after showing
// what will be added and what left out, and "Export..." of all entries or, when the user
// chooses so, of the selected ones, saying afterwards what was written where. Every dialog
// goes through Messages.
class ContactsMenu : public QObject
{
    Q_OBJECT
public:
    ContactsMenu(QListView *list, PhoneBook &book, QWidget *window);

    void importContacts();
    void exportContacts();

private:
    QList<BookFile::Entry> entriesOfRows(QList<int> rows) const;

    QListView *m_list;
    PhoneBook &m_book;
    QWidget *m_window;
};
