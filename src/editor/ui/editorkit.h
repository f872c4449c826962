/*
 * Widget helpers for the task editor's Qt files. Named sets an object name and returns the widget,
 * so a widget can be created and named in one expression. Q and S convert between std::string and
 * QString, and Note makes a named, word-wrapped label.
 */
#pragma once
// Small helpers the task editor's two source files share.
#include <QGroupBox>
#include <QLabel>
#include <QString>
#include <string>
#include <vector>

namespace editorkit {

template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }

inline QLabel* Note(const QString& text, QWidget* parent, const char* name) {
  auto* label = Named(new QLabel(text, parent), name);
  label->setWordWrap(true);
  return label;
}

}  // namespace editorkit
