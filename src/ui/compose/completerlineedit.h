#pragma once

#include <QLineEdit>
#include <QPointer>

class CustomCompleter;

// An address line of several comma-separated entries that offers completions for the
// entry typed last; a chosen group name expands to its members' addresses.
class CompleterLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit CompleterLineEdit(QWidget* parent = nullptr);

    // Installs the completer in place of the one before, which is deleted later; null installs none.
    void setCompleter(CustomCompleter* completer);
    CustomCompleter* customCompleter() const;

    // The members of the first group with that name as "Name <address>" entries joined by ", ".
    static QString addressesFromGroup(const QString& groupName);

public slots:
    // Puts the chosen completion in place of the entry typed last.
    void insertCompletion(const QString& completion);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<CustomCompleter> m_completer;
};
