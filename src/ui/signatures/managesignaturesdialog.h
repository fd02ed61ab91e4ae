#pragma once

#include "database/profile.h"
#include "database/signatureimage.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QModelIndex>

class QComboBox;
class Signature;
class QStandardItemModel;
class WysiwygEditor;

namespace Ui {
class ManageSignaturesDialog;
}

// The signature manager: named HTML signatures edited with their images, and per
// account the signatures put into new messages and into replies and forwards.
// Everything is read when the dialog opens and written through the engine facade.
class ManageSignaturesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ManageSignaturesDialog(QWidget* parent);
    ~ManageSignaturesDialog() override;

    // Selects the account and shows its two default signatures.
    void setDefaultProfile(int profileId);

public slots:
    void showNewSignatureDialog();
    void showDeleteSignatureDialog();
    void showRenameSignatureDialog();
    void setUiElementsStateBySelectedSignature(QModelIndex index);
    void onSignatureChanged();
    void onCurrentSignatureChanged(QModelIndex current, QModelIndex previous);
    void onSaveSignatureButtonClicked();
    void onCurrentProfileChanged(int index);
    void onNewMessagesSignatureChanged();
    void onRepliesForwardsSignatureChanged();
    void onFormAccepted();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void addSignatureToList(const Signature& signature);
    void selectItemInSignaturesListView(int row);
    void fillSignaturesList();
    void fillDefaultsSection();
    void selectProfileByIndex(int index);
    Profile profileFromList(int profileId, bool* ok = nullptr) const;
    // Writes the combo's choice into the current account of the list (not stored before OK).
    void takeDefaultChoice(QComboBox* combo, void (Profile::*setter)(int));
    void resyncDefaults(int signatureId);
    void keepEditOf(const QModelIndex& edited);
    bool saveChangedDefaults();
    void deleteSignature();
    int currentSignatureId() const;
    void loadSignature(int id);

    // Saving with images (managesignaturesdialog_images.cpp).
    bool saveSignatureToDb(int id);
    QHash<QString, QString> collectSignatureImages();
    QString relativeSignatureImagePath(QString path) const;
    QString processSignatureImages();
    QString fullPathToRelativePath(const QString& html) const;
    bool resyncSignatureImages(int signatureId, bool* rowsStored);

    Ui::ManageSignaturesDialog* m_ui;
    WysiwygEditor* m_editor;
    QStandardItemModel* m_signaturesModel;
    bool m_signatureChanged = false;
    // Set while the selection goes back to a signature whose edit could not be saved.
    bool m_keepingEdit = false;
    QList<Profile> m_profiles;
    // Images copied during the save under way, not yet rows.
    QList<SignatureImage> m_pendingImages;
    // Source path of an inserted image -> its stored relative path, for the signature
    // loaded in the editor only.
    QHash<QString, QString> m_pathMap;
};
