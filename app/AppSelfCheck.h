// The install self-check that start-up runs before any window: the data folder and config.ini.
#pragma once

class CBLLAppSelfCheck {
 public:
  virtual ~CBLLAppSelfCheck() = default;
  // True when the data folder is a folder and config.ini exists in it (a folder of that name
  // passes too).
  virtual bool check();
};
