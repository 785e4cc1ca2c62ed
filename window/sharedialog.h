#pragma once

#include <share/sharesettings.h>

#include <QDialog>
#include <QString>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// Share calls...: the [Network] settings, written on Save; whoever shares the calls starts
// again with them at once. Not modal: calls go on being shared as before meanwhile.
class ShareDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ShareDialog(const QString &settingsPath, QWidget *parent = nullptr);

    // What the fields say now; nothing when the allow list cannot be read.
    std::optional<ShareSettings> edited() const;

signals:
    void saved();

private:
    void load();
    void fieldsChanged();
    void save();

    QString m_settingsPath;
    QComboBox *m_mode;
    QSpinBox *m_port;
    QLineEdit *m_allow;
    QLineEdit *m_line;
    QLabel *m_problem;
};
