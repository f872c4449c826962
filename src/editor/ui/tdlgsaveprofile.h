#pragma once
// "Save Profile": asks for the name under which the method pages' settings
// are saved as a profile. Made per use; OK is enabled while the name is not
// empty. The editor asks before overwriting a profile that exists.
#include <QDialog>
#include <optional>

class QLineEdit;
class QPushButton;

class TdlgSaveProfile : public QDialog {
  Q_OBJECT
 public:
  explicit TdlgSaveProfile(QWidget* parent = nullptr);
  QLineEdit* edProfileName() const { return edProfileName_; }

  // The entered name, or nothing for Cancel.
  static std::optional<QString> AskName(QWidget* parent, const QString& initial);

 private:
  QLineEdit* edProfileName_;
  QPushButton* btnOK_;
};
