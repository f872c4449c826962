/*
 * Builds a dialog that asks for an account name and password and can also trust one server
 * certificate for one host. Ticking the checkbox reads the site's certificate fingerprint on a
 * detached thread and posts the result back to the GUI thread. The reading_ flag and the shared
 * alive_ flag tie the two threads together. ShowTrust is the single place that derives the
 * checkbox state, the fingerprint text and the busy bar from url_, fingerprint_, host_ and
 * reading_, and it always ends by recomputing OK through UpdateOK.
 */
#include "editor/ui/tdlgusernamepassword.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <thread>

#include "app/ui/uitranslate.h"
#include "engine/httpclient.h"
#include "url/tbwurl.h"
#include "url/textutil.h"

// alive_ is shared with each certificate-reading job, so a job that finishes after the dialog is
// gone can see that and skip touching it.
TdlgUserNamePassword::TdlgUserNamePassword(QWidget* parent)
    : QDialog(parent), alive_(std::make_shared<bool>(true)) {
  setObjectName("dlgUserNamePassword");
  setWindowTitle("Account/Password");
  auto* root = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* image = new QLabel(this);
  image->setObjectName("Image1");
  const QIcon key = QIcon::fromTheme("dialog-password", style()->standardIcon(QStyle::SP_MessageBoxQuestion));
  image->setPixmap(key.pixmap(48, 48));
  image->setAlignment(Qt::AlignTop);
  top->addWidget(image);
  auto* grid = new QGridLayout;
  edUserName_ = new QLineEdit(this);
  edUserName_->setObjectName("edUserName");
  edUserName_->setMinimumWidth(240);
  edPassword_ = new QLineEdit(this);
  edPassword_->setObjectName("edPassword");
  edPassword_->setEchoMode(QLineEdit::Password);
  auto* userLabel = new QLabel("&Account:", this);
  userLabel->setObjectName("lblUserName");
  userLabel->setBuddy(edUserName_);
  auto* passLabel = new QLabel("&Password:", this);
  passLabel->setObjectName("lblPassword");
  passLabel->setBuddy(edPassword_);
  grid->addWidget(userLabel, 0, 0);
  grid->addWidget(edUserName_, 0, 1);
  grid->addWidget(passLabel, 1, 0);
  grid->addWidget(edPassword_, 1, 1);
  top->addLayout(grid, 1);
  root->addLayout(top);

  cbTrustCertificate_ = new QCheckBox("&Trust this site's certificate", this);
  cbTrustCertificate_->setObjectName("cbTrustCertificate");
  cbTrustCertificate_->setToolTip("For a site whose certificate no known authority signed: the task trusts "
                                  "this one certificate of this one host, nothing else.");
  root->addWidget(cbTrustCertificate_);
  lblFingerprint_ = new QLabel(this);
  lblFingerprint_->setObjectName("lblFingerprint");
  lblFingerprint_->setWordWrap(true);
  lblFingerprint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  root->addWidget(lblFingerprint_);
  pbFingerprint_ = new QProgressBar(this);
  pbFingerprint_->setObjectName("pbFingerprint");
  // A 0..0 range makes the bar an indeterminate busy indicator, shown only while reading_ is set.
  pbFingerprint_->setRange(0, 0);
  pbFingerprint_->setTextVisible(false);
  pbFingerprint_->setMaximumHeight(10);
  pbFingerprint_->hide();
  root->addWidget(pbFingerprint_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnOK_ = new QPushButton("&OK", this);
  btnOK_->setObjectName("btnOK");
  btnOK_->setDefault(true);
  auto* cancel = new QPushButton("&Cancel", this);
  cancel->setObjectName("btnCancel");
  buttons->addWidget(btnOK_);
  buttons->addWidget(cancel);
  root->addLayout(buttons);
  connect(edUserName_, &QLineEdit::textChanged, this, &TdlgUserNamePassword::UpdateOK);
  connect(edPassword_, &QLineEdit::textChanged, this, &TdlgUserNamePassword::UpdateOK);
  // clicked fires only on user interaction, not on setChecked, so SetTrust and the failure path
  // can change the box without starting a read.
  connect(cbTrustCertificate_, &QCheckBox::clicked, this, &TdlgUserNamePassword::cbTrustCertificateClick);
  connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  edUserName_->setFocus();
  TranslateWindow(this, "TdlgUserNamePassword", true);
  // Runs once with an empty url_, which disables the checkbox and shows the https-only message
  // until SetSiteUrl is called.
  ShowTrust();
}

// Both the destructor and the posted result run on the GUI thread, so the flag is checked in the
// same thread that clears it.
TdlgUserNamePassword::~TdlgUserNamePassword() { *alive_ = false; }

void TdlgUserNamePassword::SetSiteUrl(const QString& url) {
  url_ = url;
  ShowTrust();
}

void TdlgUserNamePassword::SetTrust(const QString& fingerprint, const QString& host) {
  fingerprint_ = fingerprint;
  // A host is kept only together with a fingerprint, and the checkbox mirrors whether one was
  // given.
  host_ = fingerprint.isEmpty() ? QString() : host;
  cbTrustCertificate_->setChecked(!fingerprint_.isEmpty());
  ShowTrust();
}

QString TdlgUserNamePassword::TrustedCertificate() const {
  // An unticked box reports no trust, even when a fingerprint was read earlier.
  return cbTrustCertificate_->isChecked() ? fingerprint_ : QString();
}

QString TdlgUserNamePassword::TrustedHost() const { return cbTrustCertificate_->isChecked() ? host_ : QString(); }

void TdlgUserNamePassword::UpdateOK() {
  // An account needs both fields; a dialog used only to trust a certificate
  // has neither.
  const bool user = !edUserName_->text().isEmpty(), password = !edPassword_->text().isEmpty();
  // For example, with an account "a" and an empty password, OK stays disabled. With both fields
  // empty, OK is enabled only if a ticked fingerprint exists.
  const bool trustOnly = !user && !password && !TrustedCertificate().isEmpty();
  btnOK_->setEnabled(!reading_ && ((user && password) || trustOnly));
}

void TdlgUserNamePassword::ShowTrust() {
  const bool https = StartsText("https://", url_.toStdString());
  // An already ticked box stays enabled on a non-https address so it can still be unticked, after
  // which it becomes disabled.
  cbTrustCertificate_->setEnabled(!reading_ && (https || cbTrustCertificate_->isChecked()));
  pbFingerprint_->setVisible(reading_);
  if (reading_) {
    lblFingerprint_->setText("Reading the certificate of " + QString::fromStdString(URLHost(url_.toStdString())) +
                             "...");
  } else if (cbTrustCertificate_->isChecked() && !fingerprint_.isEmpty()) {
    lblFingerprint_->setText("Trusted for " + host_ + ", SHA-256 fingerprint:\n" +
                             QString::fromStdString(ShowFingerprint(fingerprint_.toStdString())));
  } else if (!https) {
    lblFingerprint_->setText("Only a site with an https:// start address has a certificate.");
  } else if (lblFingerprint_->text().isEmpty() || !cbTrustCertificate_->isChecked()) {
    if (!lblFingerprint_->property("error").toBool()) lblFingerprint_->clear();
  }
  UpdateOK();
}

void TdlgUserNamePassword::cbTrustCertificateClick(bool checked) {
  // Each click drops the previous failure mark, so the next ShowTrust may clear an old message.
  lblFingerprint_->setProperty("error", false);
  if (!checked) {
    ShowTrust();
    return;
  }
  const std::string url = url_.toStdString();
  const QString host = QString::fromStdString(URLHost(url));
  // Ticking again for the same host reuses the fingerprint read before, without a new connection.
  if (!fingerprint_.isEmpty() && host == host_) {
    ShowTrust();
    return;
  }
  reading_ = true;
  ShowTrust();
  // The connection may take its time-outs; the dialog stays responsive and
  // a dialog closed meanwhile is simply not told.
  TdlgUserNamePassword* self = this;
  // The url and host are copied by value, so the thread never reads the dialog's members.
  std::shared_ptr<bool> alive = alive_;
  std::thread([self, alive, url, host] {
    std::string error;
    const std::string fingerprint = ServerCertificateFingerprint(url, error);
    // The functor runs in qApp's thread, the GUI thread, so all widget updates below happen there.
    // It is dropped if the dialog was destroyed meanwhile.
    QMetaObject::invokeMethod(qApp, [self, alive, fingerprint, error, host] {
      if (!*alive) return;
      self->reading_ = false;
      // An empty fingerprint means failure: the box is unticked and the error text is shown and
      // marked.
      if (fingerprint.empty()) {
        self->cbTrustCertificate_->setChecked(false);
        self->lblFingerprint_->setText("The certificate could not be read: " + QString::fromStdString(error));
        self->lblFingerprint_->setProperty("error", true);
      } else {
        self->fingerprint_ = QString::fromStdString(fingerprint);
        self->host_ = host;
      }
      self->ShowTrust();
    });
  }).detach();
}
