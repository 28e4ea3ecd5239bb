// Pages parsed into the document tree, read back through the page's own scripts: deeply nested
// pages keep every element and their text as a browser does (elements past the depth limit attach
// at it, after the ones before them; the figures are Chromium's for the same markup), and such a
// page parses and lays out on a thread whose stack is small. Nested inline blocks lay out in time:
// only the first few around an element measure their content.
#include <pthread.h>

#include <memory>
#include <string>

#include "qx/testing.h"
#include "wke_test.h"

namespace {

using qx::test::Recorder;
using qx::test::TempMachine;
using qx::test::Wke;

std::string Repeat(const std::string& part, int n) {
  std::string out;
  out.reserve(part.size() * n);
  for (int i = 0; i < n; ++i) out += part;
  return out;
}

// The word every case nests, in an element of its own.
const char kWord[] = "<i id=w>deep</i>";

// What a page holds, as one line: the number of elements, the body's text, the depth of the
// deepest element (html is 1) and whether the word's element is laid out.
const char kShape[] = R"JS((function () {
  var all = document.querySelectorAll('*'), deepest = 0;
  for (var i = 0; i < all.length; ++i) {
    var parent = all[i].parentNode;  // before the element in document order
    all[i].qxDepth = (parent && parent.qxDepth ? parent.qxDepth : 0) + 1;
    deepest = Math.max(deepest, all[i].qxDepth);
  }
  var box = document.getElementById('w').getBoundingClientRect();
  return all.length + ' ' + JSON.stringify(document.body.textContent) + ' ' + deepest + ' ' +
         (box.width > 0 && box.height > 0);
})())JS";

// One view on the calling thread, with a page loaded from text.
class Page {
 public:
  explicit Page(Wke& wke) : wke_(wke), view_(wke.wkeCreateWebView()), rec_(wke, view_) {
    wke.wkeResize(view_, 400, 300);
  }
  ~Page() { wke_.wkeDestroyWebView(view_); }
  bool Load(const std::string& html) {
    wke_.wkeLoadHTML(view_, html.c_str());
    return rec_.Wait(120000) && rec_.lines.back() == "finish ok";
  }
  std::string Js(const std::string& script) {
    return wke_.jsToTempString(wke_.wkeGlobalExec(view_), wke_.wkeRunJS(view_, script.c_str()));
  }

 private:
  Wke& wke_;
  wkeWebView view_;
  Recorder rec_;
};

TEST(DeepPages, ElementsPastTheDepthLimitAttachAtItAndKeepTheirText) {
  TempMachine machine;
  Wke wke;
  ASSERT_TRUE(wke.Load());
  Page page(wke);
  std::string words, text;
  for (int i = 0; i < 700; ++i) {
    words += "<span>a" + std::to_string(i);
    text += "a" + std::to_string(i);
  }
  const struct Case {
    const char* what;
    std::string body;
    std::string shape;
  } cases[] = {
      {"1,000 nested blocks", Repeat("<div>", 1000) + kWord + Repeat("</div>", 1000), "1004 \"deep\" 513 true"},
      {"1,000 nested inline elements", Repeat("<span>", 1000) + kWord + Repeat("</span>", 1000),
       "1004 \"deep\" 513 true"},
      {"words at every level keep their order", words + kWord, "704 \"" + text + "deep\" 513 true"},
      {"600 levels closed back to 400, then 50 more",
       Repeat("<div>", 600) + "x" + Repeat("</div>", 200) + Repeat("<div>b", 50) + kWord + Repeat("</div>", 450) +
           "after",
       "654 \"x" + Repeat("b", 50) + "deepafter\" 513 true"},
      {"200 nested inline blocks, each as wide as its content",
       Repeat("<span style='display:inline-block;padding:1px'>a", 200) + kWord,
       "204 \"" + Repeat("a", 200) + "deep\" 203 true"},
      {"5,000 levels of blocks, inline and formatting elements and lists",
       Repeat("<div><span><b><ul><li><section><em>", 714) + kWord, "5002 \"deep\" 513 true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(page.Load("<!DOCTYPE html><html><head></head><body>" + c.body + "</body></html>"));
    EXPECT_EQ(page.Js(kShape), c.shape);
  }
}

// A thread of its own with a small stack: no walk of the page, gumbo's included, goes as deep as
// the page nests (gumbo frees its tree recursively: 30,000 levels take more than this stack).
TEST(DeepPages, APage30000DeepLoadsOnAThreadWithA1MiBStack) {
  TempMachine machine;
  struct Run {
    std::string shape;
    bool loaded = false;
  } run;
  auto body = [](void* p) -> void* {
    auto& r = *static_cast<Run*>(p);
    Wke wke;
    if (!wke.Load()) return nullptr;
    Page page(wke);
    r.loaded = page.Load("<!DOCTYPE html><html><head></head><body>" + Repeat("<span>", 30000) + kWord +
                         Repeat("</span>", 30000) + "</body></html>");
    if (r.loaded)
      r.shape = page.Js(
          "var r = document.getElementById('w').getBoundingClientRect(); "
          "document.body.textContent + ' ' + (r.width > 0 && r.height > 0)");
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1 << 20);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, body, &run), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(run.loaded);
  EXPECT_EQ(run.shape, "deep true");
}

}  // namespace
