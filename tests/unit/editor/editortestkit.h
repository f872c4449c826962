#pragma once
// What the editor's model tests share: a front end that records what the
// user is told and answers questions from a script.
#include <deque>
#include <string>
#include <vector>

#include "app/frontend.h"

struct RecordingFrontend : Frontend {
  std::vector<std::string> Errors, Questions;
  std::deque<MsgAnswer> Answers;
  void ShowError(const std::string& text) override { Errors.push_back(text); }
  MsgAnswer AskUser(const std::string& text, MsgButtons, MsgAnswer safeDefault) override {
    Questions.push_back(text);
    if (Answers.empty()) return safeDefault;
    const MsgAnswer a = Answers.front();
    Answers.pop_front();
    return a;
  }
  // Everything the user was told, errors and questions alike.
  std::vector<std::string> Told() const {
    std::vector<std::string> all = Errors;
    all.insert(all.end(), Questions.begin(), Questions.end());
    return all;
  }
};
