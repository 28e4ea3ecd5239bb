// Request classes with their error text: one libcurl easy handle per object, a blocking transfer
// on the caller's thread; no operation throws, a failure answers false and leaves a text.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "UniteBase.h"

typedef void CURL;
struct curl_slist;

// The request objects' own guard around libcurl's process-wide initialisation.
class CCurlHttpGlobal {
 public:
  virtual ~CCurlHttpGlobal() = default;
  // True once an initialisation succeeded; a failure leaves the next caller to try again.
  static bool globalInit();
  static bool globalCleanup();
};

class CCurlHttpBase : public CUniteBase {
 public:
  CCurlHttpBase();
  CCurlHttpBase(const std::string& url, const std::string& caFile, int connectTimeoutMs, int totalTimeoutMs,
                bool verbose);
  ~CCurlHttpBase() override;
  CCurlHttpBase(const CCurlHttpBase&) = delete;
  CCurlHttpBase& operator=(const CCurlHttpBase&) = delete;

  virtual void initMembers();
  virtual bool initRequest();
  // One transfer; may be called again for a new one. A call while the object is busy answers
  // false with "request busy" and starts nothing.
  virtual bool request();
  virtual bool perform();
  virtual bool cleanup(bool keep);
  virtual bool curSetOptPre();
  virtual bool curSetOptBody() { return true; }
  virtual bool curSetOptEnd() { return true; }
  virtual bool onPerformEnd(int code) {
    (void)code;
    return true;
  }
  virtual bool freeHeaders();
  // "Name: value"; false when libcurl cannot take it (the list stays as it was).
  virtual bool addHeader(const std::string& line);
  virtual void reset();
  virtual bool initCurl();
  virtual bool initHeaders();
  virtual int onDebug(CURL* handle, int type, char* data, size_t size);
  // Appends the block to the response; an empty block is accepted, a null block of some size
  // fails the transfer.
  virtual size_t onWrite(void* data, size_t size, size_t count);

  void setUrl(const std::string& url) { url_ = url; }
  const std::string& getUrl() const { return url_; }
  void setOverrideUrl(const std::string& url) { overrideUrl_ = url; }
  const std::string& getOverrideUrl() const { return overrideUrl_; }
  const std::string& getEffectiveUrl() const { return overrideUrl_.empty() ? url_ : overrideUrl_; }
  // Empty: the process-wide CA setting of the HTTP client (the system's roots when that is empty).
  void setCaFile(const std::string& path) { caFile_ = path; }
  const std::string& getCaFile() const { return caFile_; }
  void setProxy(const std::string& proxy) { proxy_ = proxy; }
  const std::string& getProxy() const { return proxy_; }
  void setConnectTimeout(int ms) { connectTimeout_ = ms; }
  int getConnectTimeout() const { return connectTimeout_; }
  void setTotalTimeout(int ms) { totalTimeout_ = ms; }
  int getTotalTimeout() const { return totalTimeout_; }
  void setVerbose(bool on) { verbose_ = on; }
  bool isVerbose() const { return verbose_; }

  bool isFinished() const { return finished_; }
  bool isBusy() const { return inRequest_ || performing_; }
  void setInRequest(bool on) { inRequest_ = on; }
  int getLastCode() const { return lastCode_; }
  // Bytes per second of the current download; 0 without a handle.
  double getSpeed() const;
  void getResponse(std::string& out) const { out = response_; }
  void releaseResponse() { std::string().swap(response_); }

 protected:
  // A refused option: its code and libcurl's text replace the error; false.
  bool OptionRefused(int code);
  // A failed transfer: its code, and libcurl's text after the earlier text; false.
  bool TransferFailed(int code);
  bool Busy(const wchar_t* method);

  CURL* curl_ = nullptr;
  curl_slist* headers_ = nullptr;
  int connectTimeout_ = 0;
  int totalTimeout_ = 0;
  bool verbose_ = false;
  std::string url_;
  std::string overrideUrl_;
  std::string caFile_;
  std::string response_;
  std::string proxy_;
  std::atomic<bool> performing_{false};
  bool finished_ = false;
  std::atomic<bool> inRequest_{false};
  int lastCode_ = 0;
};

// A GET whose body is collected in memory.
class CCurlHttpQuery : public CCurlHttpBase {
 public:
  using CCurlHttpBase::CCurlHttpBase;
  ~CCurlHttpQuery() override;

  // The body, NUL-terminated, and its length.
  const char* getData() const { return response_.c_str(); }
  size_t getDataSize() const { return response_.size(); }
};

// A POST of a body held in the object, sent whole whatever bytes it holds.
class CCurlHttpPost : public CCurlHttpQuery {
 public:
  using CCurlHttpQuery::CCurlHttpQuery;
  ~CCurlHttpPost() override;

  void setPostData(const std::string& body) { body_ = body; }
  bool curSetOptBody() override;

 private:
  std::string body_;
};
