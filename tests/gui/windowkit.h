#pragma once
// What the window tests share: a front end that routes the core's calls to
// the status and connections windows as the main window does, answers
// questions from a script and shows the real run dialog; a way to act on a
// modal dialog once it is up; and a wait that keeps the event loop turning.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/frontend.h"
#include "engine/ui/tformdownloader.h"
#include "engine/ui/tformstatus.h"
#include "schedule/ui/tdlgruntask.h"

struct WindowsFrontend : Frontend {
  TFormStatus* Status = nullptr;
  TFormDownloader* Connections = nullptr;
  std::vector<std::string> Statuses, Questions;
  MsgAnswer Answer = MsgAnswer::No;
  int RunDialogs = 0;

  void ShowStatus(const std::string& text, int position) override {
    Statuses.push_back(text);
    if (Status) Status->ShowCoreStatus(text, position);
  }
  MsgAnswer AskUser(const std::string& text, MsgButtons, MsgAnswer) override {
    Questions.push_back(text);
    return Answer;
  }
  std::optional<int> ChooseRunMethod(const THXTask& task) override {
    ++RunDialogs;
    return TdlgRunTask::ChooseRunMethod(task);
  }
  void CurrentTaskChanged(THXTask*) override {
    if (Status) Status->BindTask();
  }
  void RefreshTaskCounters(const THXTask&) override {
    if (Status) Status->RefreshCounters();
    if (Connections) Connections->RefreshSlots();
  }
  void RunStateChanged(bool running) override {
    if (Status) Status->SetRunning(running);
    if (!running && Connections) Connections->RefreshSlots();
  }
};

// Runs the action on the first modal dialog that comes up (from a timer, as
// the dialog's own event loop turns).
inline void WhenModal(std::function<void(QWidget*)> action) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      action(modal);
    }
  });
  timer->start();
}

template <class W>
W* Find(QWidget* parent, const char* name) {
  W* w = parent->findChild<W*>(name);
  EXPECT_NE(w, nullptr) << "no control " << name;
  return w;
}

// Keeps the event loop (and with it the main-thread queue) turning until the
// condition holds; false on time-out.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QTest::qWait(5);
  }
  return true;
}
