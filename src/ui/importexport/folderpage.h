#pragma once

#include <QWizardPage>

class QLineEdit;
class QToolButton;

// Picks a folder through the folder chooser and checks it: for an export an existing,
// empty folder; for an import an existing folder holding "Contacts" or "Messages". A
// refused folder is warned about and cleared.
class FolderPage : public QWizardPage
{
    Q_OBJECT
public:
    enum Purpose { Export, Import };
    explicit FolderPage(Purpose purpose, QWidget* parent = nullptr);

    QString path() const;
    void setPathTextSilent(const QString& text);

signals:
    void folderChanged(const QString& path);

private slots:
    void onBrowseClicked();
    void onFolderPathChanged(const QString& text);

private:
    // The warning title and text for a folder that cannot be taken; empty when it can.
    QPair<QString, QString> refusal(const QString& text) const;

    Purpose m_purpose;
    QLineEdit* m_folderPathEdit;
    QToolButton* m_browseButton;
};
