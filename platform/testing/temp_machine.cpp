#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "qx/testing.h"

namespace qx::test {
namespace {

void Merge(machine::Json& target, const machine::Json& patch) {
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    if (it.value().is_object() && target.contains(it.key()) && target[it.key()].is_object())
      Merge(target[it.key()], it.value());
    else
      target[it.key()] = it.value();
  }
}

}  // namespace

TempMachine::TempMachine(const machine::Json& patch) {
  std::string base = std::filesystem::temp_directory_path().string() + "/qxmachine-XXXXXX";
  if (!mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed");
  root_ = base;
  std::string error;
  if (!machine::Init(root_, std::nullopt, std::nullopt, &error)) throw std::runtime_error(error);
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    machine::Json value = it.value();
    if (value.is_object()) {
      machine::Json merged = machine::Defaults().value(it.key(), machine::Json::object());
      Merge(merged, value);
      value = merged;
    }
    if (!machine::SetKey(root_, it.key(), value, &error)) throw std::runtime_error(error);
  }
  const char* env = std::getenv("QX_MACHINE");
  if (env) previous_ = env;
  setenv("QX_MACHINE", root_.c_str(), 1);
  machine::Switch(root_);
}

TempMachine::~TempMachine() {
  if (previous_) {
    setenv("QX_MACHINE", previous_->c_str(), 1);
    machine::Switch(*previous_);
  } else {
    unsetenv("QX_MACHINE");
  }
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void TempMachine::Set(const std::string& key, const machine::Json& value) {
  std::string error;
  if (!machine::SetKey(root_, key, value, &error)) throw std::runtime_error(error);
  machine::Reload();
}

}  // namespace qx::test
