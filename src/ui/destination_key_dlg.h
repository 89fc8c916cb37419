#pragma once

#include <QDialog>

#include <string>

class CDestination;
class CKnownKeyList;
class QFormLayout;
class QLabel;
class QPushButton;

// What known_keys.conf records for one destination's URL: the key's GUID, its fingerprint
// (selectable, and copied by a button), when it was first seen and whether the user verified it.
// "Mark as verified" records that the user compared the fingerprint with the key's owner;
// "Forget" asks first (No is the default), then removes the record, so that the next fetch
// records the key afresh. Each change saves the file at once, and a failed save is said in an
// error box. With nothing recorded, the window says so and offers neither.
class CDestinationKeyDlg : public QDialog {
    Q_OBJECT

public:
    // list is loaded and outlives the dialog.
    CDestinationKeyDlg(QWidget* parent, CKnownKeyList& list, const CDestination& destination);

private:
    QLabel* AddValueRow(QFormLayout& form, const QString& label, const QString& text = {});
    QWidget* FingerprintRow();
    // Fills the fields from the list's entry for the URL.
    void ShowRecord();

    void OnCopy();
    void OnMarkVerified();
    void OnForget();

    CKnownKeyList& m_list;
    const std::string m_szUrl;
    QLabel* m_pNote = nullptr;
    QLabel* m_pGuid = nullptr;
    QLabel* m_pFingerprint = nullptr;
    QLabel* m_pFirstSeen = nullptr;
    QLabel* m_pVerified = nullptr;
    QPushButton* m_pCopy = nullptr;
    QPushButton* m_pMarkVerified = nullptr;
    QPushButton* m_pForget = nullptr;
};

// Runs a CDestinationKeyDlg for destination over parent, or shows an error box when
// known_keys.conf cannot be read.
void ShowDestinationKey(QWidget* parent, const CDestination& destination);
