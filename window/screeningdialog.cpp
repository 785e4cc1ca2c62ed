#include "screeningdialog.h"

#include "appicon.h"
#include "messages.h"

#include <screening/rulefile.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

using Action = ScreeningRule::Action;

namespace {

enum Column { PatternColumn, ActionColumn, NoteColumn };

// The settings file allows no more: beyond a day, calling again "in a hurry" means nothing.
constexpr int MaxRepeatMinutes = 24 * 60;

// What a window manager's title bar and frame take, at most, below the desktop's free height.
constexpr int TitleBarAllowance = 48;

QComboBox *actionBox(const char *name, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QLatin1StringView(name));
    box->addItem(ScreeningDialog::tr("Ring"), int(Action::Ring));
    box->addItem(ScreeningDialog::tr("Quiet"), int(Action::Quiet));
    box->addItem(ScreeningDialog::tr("Reject"), int(Action::Reject));
    box->addItem(ScreeningDialog::tr("Take a message"), int(Action::Message));
    box->addItem(ScreeningDialog::tr("Announce"), int(Action::Announce));
    return box;
}

void setAction(QComboBox *box, Action action) { box->setCurrentIndex(box->findData(int(action))); }

Action actionOf(const QComboBox *box) { return Action(box->currentData().toInt()); }

QLabel *explanation(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

ScreeningDialog::ScreeningDialog(const QString &rulesPath, const QString &settingsPath,
                                 QWidget *parent)
    : QDialog(parent)
    , m_rulesPath(rulesPath)
    , m_settingsPath(settingsPath)
{
    setObjectName(QStringLiteral("ScreeningDialog"));
    setWindowTitle(Messages::windowTitle(tr("Screening")));
    setWindowIcon(appIcon());
    setAttribute(Qt::WA_DeleteOnClose);
    // Not modal: the main window goes on answering and hanging up meanwhile.
    setModal(false);

    m_fileProblem = explanation({}, this);
    m_fileProblem->setObjectName(QStringLiteral("FileProblem"));
    m_fileProblem->setTextFormat(Qt::PlainText);
    m_fileProblem->hide();

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Save)->setObjectName(QStringLiteral("SaveScreening"));
    m_buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelScreening"));
    connect(m_buttons, &QDialogButtonBox::accepted, this, &ScreeningDialog::save);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(makeRulesBox(), 1);
    layout->addWidget(makeModeBox());
    layout->addWidget(m_fileProblem);
    layout->addWidget(m_buttons);
    // The window manager's title bar and the desktop's panels come off the screen's height.
    const int room = screen()->availableGeometry().height() - TitleBarAllowance;
    resize(560, std::max(minimumSizeHint().height(), std::min(sizeHint().height(), room)));

    load();
}

QWidget *ScreeningDialog::makeRulesBox()
{
    auto *box = new QGroupBox(tr("Rules"), this);
    box->setObjectName(QStringLiteral("RulesBox"));

    m_table = new QTableWidget(0, 3, box);
    m_table->setObjectName(QStringLiteral("Rules"));
    m_table->setHorizontalHeaderLabels({tr("Pattern"), tr("Action"), tr("Note")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setAccessibleName(tr("Rules"));
    // Room for a few rules at once, whatever the explanations below take. The table is what
    // gives way on a short desktop, so Save and Cancel stay on the screen.
    m_table->setMinimumHeight(m_table->horizontalHeader()->sizeHint().height()
                              + 3 * m_table->verticalHeader()->defaultSectionSize()
                              + 2 * m_table->frameWidth());

    m_pattern = new QLineEdit(box);
    m_pattern->setObjectName(QStringLiteral("RulePattern"));
    m_pattern->setPlaceholderText(tr("0401234567, 0900*, P, O or -"));
    m_pattern->setAccessibleName(tr("Pattern"));
    m_patternProblem = new QLabel(box);
    m_patternProblem->setObjectName(QStringLiteral("PatternProblem"));
    m_patternProblem->setTextFormat(Qt::PlainText);
    m_patternProblem->setWordWrap(true);
    m_action = actionBox("RuleAction", box);
    setAction(m_action, Action::Reject);
    m_note = new QLineEdit(box);
    m_note->setObjectName(QStringLiteral("RuleNote"));
    m_note->setAccessibleName(tr("Note"));

    m_add = new QPushButton(tr("Add"), box);
    m_add->setObjectName(QStringLiteral("AddRule"));
    m_change = new QPushButton(tr("Change"), box);
    m_change->setObjectName(QStringLiteral("ChangeRule"));
    m_remove = new QPushButton(tr("Remove"), box);
    m_remove->setObjectName(QStringLiteral("RemoveRule"));

    auto *editor = new QFormLayout;
    editor->addRow(tr("&Pattern:"), m_pattern);
    editor->addRow(QString(), m_patternProblem);
    editor->addRow(tr("&Action:"), m_action);
    editor->addRow(tr("N&ote:"), m_note);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_add);
    buttons->addWidget(m_change);
    buttons->addWidget(m_remove);

    auto *layout = new QVBoxLayout(box);
    layout->addWidget(explanation(
            tr("A pattern is a number, a prefix ending in * (0900*), P for withheld numbers, O "
               "for unavailable ones, or - for calls without caller ID. Spaces and the "
               "separators - . ( ) in numbers do not count."),
            box));
    layout->addWidget(m_table, 1);
    layout->addLayout(editor);
    layout->addLayout(buttons);
    layout->addWidget(explanation(
            tr("Ring: the call rings as usual; a ring rule wins over every other rule.\n"
               "Quiet: the call is listed and kept in the history, without a notification.\n"
               "Reject: the line is picked up and dropped at once.\n"
               "When several rules match, ring wins, then the longest pattern, then the later "
               "rule."),
            box));

    m_pattern->installEventFilter(this);
    m_note->installEventFilter(this);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &ScreeningDialog::ruleChosen);
    connect(m_pattern, &QLineEdit::textChanged, this, &ScreeningDialog::checkPattern);
    connect(m_add, &QPushButton::clicked, this, &ScreeningDialog::addRule);
    connect(m_change, &QPushButton::clicked, this, &ScreeningDialog::changeRule);
    connect(m_remove, &QPushButton::clicked, this, &ScreeningDialog::removeRule);
    return box;
}

QWidget *ScreeningDialog::makeModeBox()
{
    auto *box = new QGroupBox(tr("Callers no rule names"), this);
    auto *everyone = new QRadioButton(tr("&Everyone: only the rules act"), box);
    everyone->setObjectName(QStringLiteral("ModeEveryone"));
    auto *known = new QRadioButton(tr("Only &known callers"), box);
    known->setObjectName(QStringLiteral("ModeKnown"));
    m_mode = new QButtonGroup(box);
    m_mode->addButton(everyone, int(ScreeningPolicy::Mode::Everyone));
    m_mode->addButton(known, int(ScreeningPolicy::Mode::Known));

    m_unknownAction = actionBox("UnknownAction", box);
    m_repeatMinutes = new QSpinBox(box);
    m_repeatMinutes->setObjectName(QStringLiteral("RepeatMinutes"));
    m_repeatMinutes->setRange(0, MaxRepeatMinutes);
    m_repeatMinutes->setSuffix(tr(" min"));
    m_repeatMinutes->setSpecialValueText(tr("Off"));

    auto *knownLayout = new QFormLayout;
    knownLayout->setContentsMargins(24, 0, 0, 0);
    knownLayout->addRow(explanation(tr("Callers in the phone book or in a ring rule ring; every "
                                       "other caller gets this action:"),
                                    box));
    knownLayout->addRow(tr("&Unknown callers:"), m_unknownAction);
    knownLayout->addRow(tr("&Ring through when they call again within:"), m_repeatMinutes);
    knownLayout->addRow(explanation(tr("Someone who tries twice in a hurry is a person. Withheld, "
                                       "unavailable and missing numbers never count."),
                                    box));

    auto *layout = new QVBoxLayout(box);
    layout->addWidget(everyone);
    layout->addWidget(known);
    layout->addLayout(knownLayout);

    connect(m_mode, &QButtonGroup::idToggled, this, &ScreeningDialog::modeChanged);
    return box;
}

void ScreeningDialog::load()
{
    QStringList problems;
    RuleFile::Contents contents;
    const RuleFile file(m_rulesPath);
    if (const std::optional<QString> error = file.read(contents)) {
        // Its rules are unknown here: writing the file would lose them.
        m_rulesReadable = false;
        problems << tr("%1 could not be read: %2. Its rules cannot be changed here.")
                            .arg(QDir::toNativeSeparators(m_rulesPath), *error);
    }
    if (!contents.problems.isEmpty()) {
        QStringList lines;
        for (const RuleFile::Problem &problem : contents.problems)
            lines << tr("line %1: %2").arg(problem.line).arg(problem.reason);
        problems << tr("These lines of %1 could not be read and are not listed; saving changed "
                       "rules drops them. To keep them, mend them in a text editor first.\n%2")
                            .arg(RuleFile::FileName, lines.join(u'\n'));
    }
    m_rules = contents.rules;
    showRules();
    ruleChosen();
    if (!m_rulesReadable)
        m_table->parentWidget()->setEnabled(false);

    QString settingsProblem;
    m_policy = ScreeningPolicy::load(m_settingsPath, &settingsProblem);
    if (!settingsProblem.isEmpty())
        problems << settingsProblem + u' ' + tr("Saving writes the values shown here.");
    m_mode->button(int(m_policy.mode))->setChecked(true);
    setAction(m_unknownAction, m_policy.unknownAction);
    m_repeatMinutes->setValue(m_policy.repeatMinutes);
    m_settingsUnsound = !settingsProblem.isEmpty();
    modeChanged();

    m_fileProblem->setText(problems.join(QStringLiteral("\n\n")));
    m_fileProblem->setVisible(!problems.isEmpty());
}

void ScreeningDialog::showRules()
{
    m_table->setRowCount(int(m_rules.size()));
    for (int row = 0; row < m_rules.size(); ++row) {
        const ScreeningRule &rule = m_rules.at(row);
        m_table->setItem(row, PatternColumn, new QTableWidgetItem(rule.pattern));
        m_table->setItem(
                row, ActionColumn,
                new QTableWidgetItem(m_action->itemText(m_action->findData(int(rule.action)))));
        m_table->setItem(row, NoteColumn, new QTableWidgetItem(rule.note));
    }
}

int ScreeningDialog::chosenRow() const
{
    const QList<QTableWidgetItem *> chosen = m_table->selectedItems();
    return chosen.isEmpty() ? -1 : chosen.first()->row();
}

void ScreeningDialog::ruleChosen()
{
    const int row = chosenRow();
    if (row >= 0) {
        const ScreeningRule &rule = m_rules.at(row);
        m_pattern->setText(rule.pattern);
        setAction(m_action, rule.action);
        m_note->setText(rule.note);
    }
    m_remove->setEnabled(row >= 0);
    checkPattern();
}

void ScreeningDialog::checkPattern()
{
    const QString text = m_pattern->text();
    QString why;
    const auto pattern = ScreeningRule::readPattern(text, &why);
    const int row = chosenRow();
    QString problem;
    if (!pattern && !text.trimmed().isEmpty()) {
        problem = tr("Cannot be saved: %1.").arg(why);
    } else if (pattern) {
        for (int other = 0; other < m_rules.size(); ++other) {
            const auto read = ScreeningRule::readPattern(m_rules.at(other).pattern);
            if (other != row && read && read->kind == pattern->kind && read->key == pattern->key) {
                problem = tr("Rule %1 names these callers too: a ring rule wins, otherwise the "
                             "later rule.")
                                  .arg(other + 1);
                break;
            }
        }
    }
    m_patternProblem->setText(problem);
    m_patternProblem->setVisible(!problem.isEmpty());
    m_add->setEnabled(pattern.has_value());
    m_change->setEnabled(pattern.has_value() && row >= 0);
}

bool ScreeningDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Enter after typing a rule puts it in the list, rather than saving the dialog with the
    // rule left out.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (m_change->isEnabled())
                changeRule();
            else if (m_add->isEnabled())
                addRule();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

ScreeningRule ScreeningDialog::editedRule() const
{
    return {m_pattern->text().trimmed(), actionOf(m_action), m_note->text()};
}

void ScreeningDialog::addRule()
{
    if (!ScreeningRule::readPattern(m_pattern->text()))
        return;
    m_rules.append(editedRule());
    m_rulesChanged = true;
    showRules();
    m_table->selectRow(int(m_rules.size()) - 1);
}

void ScreeningDialog::changeRule()
{
    const int row = chosenRow();
    if (row < 0 || !ScreeningRule::readPattern(m_pattern->text()))
        return;
    m_rules[row] = editedRule();
    m_rulesChanged = true;
    showRules();
    m_table->selectRow(row);
}

void ScreeningDialog::removeRule()
{
    const int row = chosenRow();
    if (row < 0)
        return;
    m_rules.removeAt(row);
    m_rulesChanged = true;
    showRules();
    m_table->clearSelection();
    if (!m_rules.isEmpty())
        m_table->selectRow(std::min(row, int(m_rules.size()) - 1));
    ruleChosen();
}

void ScreeningDialog::modeChanged()
{
    const bool known = m_mode->checkedId() == int(ScreeningPolicy::Mode::Known);
    m_unknownAction->setEnabled(known);
    // It waives only the action for unknown callers, so it means nothing without them.
    m_repeatMinutes->setEnabled(known);
}

ScreeningPolicy ScreeningDialog::editedPolicy() const
{
    ScreeningPolicy policy;
    policy.mode = ScreeningPolicy::Mode(m_mode->checkedId());
    policy.unknownAction = actionOf(m_unknownAction);
    policy.repeatMinutes = m_repeatMinutes->value();
    return policy;
}

void ScreeningDialog::save()
{
    if (m_rulesChanged && m_rulesReadable) {
        if (const std::optional<QString> error = RuleFile(m_rulesPath).write(m_rules)) {
            Messages::warn(this, tr("Screening rules not saved"),
                           tr("%1 could not be written: %2")
                                   .arg(QDir::toNativeSeparators(m_rulesPath), *error));
            return;
        }
        m_rulesChanged = false;
    }
    const ScreeningPolicy policy = editedPolicy();
    // Sound values go back even when the user changed nothing.
    if (policy != m_policy || m_settingsUnsound) {
        QString error;
        if (!policy.save(m_settingsPath, &error)) {
            // The rules are saved: they take effect, and the mode can be tried again.
            emit saved();
            Messages::warn(this, tr("Screening mode not saved"), error);
            return;
        }
        m_policy = policy;
        m_settingsUnsound = false;
    }
    emit saved();
    accept();
}
