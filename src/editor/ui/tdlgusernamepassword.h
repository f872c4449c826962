#pragma once
// "Account/Password": the user name and password of a site that needs one,
// and whether the task trusts the site's own certificate. Made once with the
// task editor and kept for its life; the editor fills and reads the fields.
// The certificate is read on a thread of its own, since a slow server must
// not freeze the window; the fingerprint is shown before the user agrees.
#include <QDialog>
#include <QString>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class TdlgUserNamePassword : public QDialog {
  Q_OBJECT
 public:
  explicit TdlgUserNamePassword(QWidget* parent = nullptr);
  ~TdlgUserNamePassword() override;
  QLineEdit* edUserName() const { return edUserName_; }
  QLineEdit* edPassword() const { return edPassword_; }

  // The start address whose certificate "Trust this site's certificate"
  // reads; only an https address has one.
  void SetSiteUrl(const QString& url);
  // The trusted fingerprint (64 hex digits) and host; both empty for none.
  void SetTrust(const QString& fingerprint, const QString& host);
  QString TrustedCertificate() const;
  QString TrustedHost() const;
  bool Reading() const { return reading_; }

 private:
  void UpdateOK();
  void cbTrustCertificateClick(bool checked);
  void ShowTrust();

  QLineEdit *edUserName_, *edPassword_;
  QCheckBox* cbTrustCertificate_;
  QLabel* lblFingerprint_;
  QProgressBar* pbFingerprint_;
  QPushButton* btnOK_;
  QString url_, fingerprint_, host_;
  bool reading_ = false;
  // Tells a reading thread that outlives the dialog where not to report.
  std::shared_ptr<bool> alive_;
};
