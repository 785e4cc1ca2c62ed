#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

// The answering machine's messages as the user meets them: the WAV files of the folder
// "messages" beside calls.csv, which of them were heard, and which the user deleted. A message
// is unheard from the moment it is kept until the user plays it. Two small files in the same
// folder keep that across restarts, one name a line: "heard", from which names whose files are
// gone are dropped, so it never outgrows the folder; and "deleted", the messages the user
// deleted, so the history can tell them from files that went missing.
class MessageBox : public QObject
{
    Q_OBJECT
public:
    enum class State {
        Unheard,
        Heard,
        Deleted, // deleted by the user; its call stays in the history
        Missing, // its file is gone, not through Delete
    };

    // folder holds the messages; it need not exist yet.
    explicit MessageBox(QString folder, QObject *parent = nullptr);

    // The folder of the messages for a history kept in callsFilePath.
    static QString folderBeside(const QString &callsFilePath);
    QString folder() const { return m_folder; }
    // Where the message of that file name (without its folder) lies.
    QString path(const QString &fileName) const;

    // Looks at the disk for the file.
    State state(const QString &fileName) const;
    int unheardCount() const;
    // "3 unheard messages"; empty while none is unheard.
    static QString unheardText(int count);

    // A message was kept under fileName: it counts as unheard.
    void added(const QString &fileName);
    // The user played it: it counts as heard from now on, also after a restart.
    void played(const QString &fileName);
    // Deletes the file; its call keeps its line in calls.csv. The system's reason when it
    // could not, with the file left.
    std::optional<QString> remove(const QString &fileName);
    // Writes an identical copy of the message to target, replacing a file there. The system's
    // reason when it could not.
    std::optional<QString> exportTo(const QString &fileName, const QString &target) const;

    // The length of a WAV file in whole seconds, from its header and size; nothing when it is
    // missing or no WAV file.
    static std::optional<int> seconds(const QString &path);
    // "m:ss" as the history shows a length; hours run on as minutes.
    static QString lengthText(int seconds);

signals:
    // The unheard count or a message's state changed.
    void changed();

private:
    QSet<QString> readNames(const QString &listName) const;
    void writeNames(const QString &listName, const QSet<QString> &names);

    QString m_folder;
    QSet<QString> m_present; // the messages whose files are there
    QSet<QString> m_heard; // among them, those played
    QSet<QString> m_deleted;
};
