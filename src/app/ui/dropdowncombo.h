#pragma once
// A combo box that refills its list the moment the user opens it (the URL
// history, the profiles of the profiles folder).
#include <QComboBox>
#include <functional>

class DropDownCombo : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;
  void showPopup() override {
    if (OnDropDown) OnDropDown();
    QComboBox::showPopup();
  }
};
