// A navigation from request to loading-finished: the document, then its sub-resources one after
// another in document order, then its scripts, each step with its callbacks on the view's thread.
#include <functional>

#include "html.h"
#include "qx/draw.h"
#include "url.h"
#include "view.h"
#include "text.h"

namespace qx::wke {

namespace {

// Sub-resources a page may ask for; the rest are not fetched.
constexpr size_t kMaxSubResources = 256;

// The job handle the callbacks see: the request's address, valid during the callback.
struct Job {
  std::string url;
};

// Runs a registered callback; false when it destroyed the view or started another navigation,
// so the caller stops touching either.
template <typename Body>
bool Still(View::Impl& v, Body body) {
  View* self = v.self;
  const uint64_t generation = v.generation;
  body();
  View::Impl* now = ImplOf(reinterpret_cast<wkeWebView>(self));
  return now == &v && v.generation == generation;
}

bool Begin(View::Impl& v, const std::string& url, bool* cancelled) {
  *cancelled = false;
  if (!v.onBegin.fn) return true;
  Job job{url};
  return Still(v, [&] { *cancelled = v.onBegin.fn(v.self->handle(), v.onBegin.param, url.c_str(), &job); });
}

bool End(View::Impl& v, const std::string& url, const std::string& body) {
  if (!v.onEnd.fn) return true;
  Job job{url};
  return Still(v, [&] {
    v.onEnd.fn(v.self->handle(), v.onEnd.param, url.c_str(), &job, const_cast<char*>(body.data()),
               static_cast<int>(body.size()));
  });
}

void Fail(View::Impl& v, const std::string url) {  // a copy: the callback may destroy the view
  v.loading = false;
  v.succeeded = false;
  if (!v.onFail.fn) return;
  Job job{url};
  v.onFail.fn(v.self->handle(), v.onFail.param, url.c_str(), &job);
}

NetRequest Request(View::Impl& v, const std::string& url) {
  NetRequest r;
  r.id = v.nextId++;
  r.url = url;
  r.cookieJar = v.cookieJar;
  return r;
}

void Collect(View::Impl& v) {
  std::vector<const Node*> work{&v.document->root};
  while (!work.empty()) {
    const Node* n = work.back();
    work.pop_back();
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) work.push_back(it->get());
    if (!n->IsElement()) continue;
    auto* element = const_cast<Node*>(n);
    const std::string* ref = nullptr;
    SubResource::Kind kind{};
    if (n->Is("link")) {
      const auto* rel = n->Attribute("rel");
      if (AsciiLower(rel ? *rel : "").find("stylesheet") == std::string::npos) continue;
      ref = n->Attribute("href"), kind = SubResource::Kind::Style;
    } else if (n->Is("script")) {
      ref = n->Attribute("src"), kind = SubResource::Kind::Script;
    } else if (n->Is("img")) {
      ref = n->Attribute("src"), kind = SubResource::Kind::Image;
    }
    if (!ref || ref->empty()) continue;
    v.resources.push_back({kind, element, ResolveUrl(v.document->url, *ref)});
  }
}

// Why a page may not fetch `url`; empty when it may.
std::string Refusal(const View::Impl& v, const std::string& url) {
  const std::string scheme = SchemeOf(url);
  if (scheme == "file") return v.remote ? "a remote page may not read local files" : "";
  if (scheme == "http" && SchemeOf(v.document ? v.document->url : v.url) == "https")
    return "an https page takes no http resources";
  if (scheme != "http" && scheme != "https") return "unsupported address";
  return "";
}

void Store(View::Impl& v, const SubResource& res, const NetResult& r) {
  switch (res.kind) {
    case SubResource::Kind::Style:
      v.sheetOf[res.element] = r.body;
      // A layout during the load gathered the rules without this sheet.
      v.stylesDirty = true;
      v.layoutDirty = true;
      break;
    case SubResource::Kind::Script:
      v.scriptOf[res.element] = r.body;
      break;
    case SubResource::Kind::Image: {
      auto decoded = qx::draw::DecodeGdip(reinterpret_cast<const uint8_t*>(r.body.data()), r.body.size());
      if (!decoded.ok()) {
        ConsoleLine(v, wkeLevelWarning, "image not decoded: " + res.url);
        return;
      }
      const auto& frame = decoded.frames.front();
      cairo_surface_t* s = qx::draw::SurfaceFromPixels(frame.pixels.data(), frame.width, frame.height, false);
      if (auto it = v.imageOf.find(res.element); it != v.imageOf.end()) cairo_surface_destroy(it->second);
      v.imageOf[res.element] = s;
      break;
    }
  }
}

void RunScripts(View::Impl& v) {
  std::vector<Node*> scripts;
  std::vector<Node*> work{&v.document->root};
  while (!work.empty()) {
    Node* n = work.back();
    work.pop_back();
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) work.push_back(it->get());
    if (n->Is("script")) scripts.push_back(n);
  }
  View* self = v.self;
  const uint64_t generation = v.generation;
  for (Node* script : scripts) {
    std::string source, from = v.document->url;
    if (const auto* src = script->Attribute("src")) {
      auto it = v.scriptOf.find(script);
      if (it == v.scriptOf.end()) continue;
      source = it->second;
      from = ResolveUrl(v.document->url, *src);
    } else {
      source = script->TextContent();
    }
    Scripts().RunScript(*self, source, from);
    if (ImplOf(self->handle()) != &v || v.generation != generation) return;
  }
}

void Finish(View::Impl& v) {
  v.layoutDirty = true;
  RunScripts(v);
  if (!v.loading) return;
  View* self = v.self;
  const uint64_t generation = v.generation;
  if (Node* body = v.document->Body()) {
    Event load{"load", body};
    Scripts().Dispatch(*self, load);
    if (ImplOf(self->handle()) != &v || v.generation != generation) return;
  }
  v.loading = false;
  v.succeeded = true;
  RequestPaint(v);
  if (v.onReady.fn && !Still(v, [&] { v.onReady.fn(self->handle(), v.onReady.param); })) return;
  if (!v.onFinish.fn) return;
  StringBox url{v.url}, reason;
  v.onFinish.fn(self->handle(), v.onFinish.param, reinterpret_cast<wkeString>(&url), WKE_LOADING_SUCCEEDED,
                reinterpret_cast<wkeString>(&reason));
}

void NextResource(View::Impl& v) {
  while (v.nextResource < v.resources.size()) {
    const SubResource& res = v.resources[v.nextResource++];
    if (v.nextResource > kMaxSubResources) {
      ConsoleLine(v, wkeLevelWarning, "more than 256 resources; not fetched: " + res.url);
      continue;
    }
    if (res.url.empty()) continue;
    if (auto why = Refusal(v, res.url); !why.empty()) {
      ConsoleLine(v, wkeLevelWarning, why + ": " + res.url);
      continue;
    }
    bool cancelled = false;
    if (!Begin(v, res.url, &cancelled)) return;
    if (cancelled) continue;
    NetRequest r = Request(v, res.url);
    r.httpsOnly = SchemeOf(v.document->url) == "https";
    v.resourceId = r.id;
    v.net->Start(std::move(r));
    return;
  }
  Finish(v);
}

void NewDocument(View::Impl& v, std::string_view html, const std::string& url) {
  v.resources.clear();
  v.nextResource = 0;
  v.sheetOf.clear();
  v.scriptOf.clear();
  for (auto& [node, surface] : v.imageOf) cairo_surface_destroy(surface);
  v.imageOf.clear();
  v.scrollY = 0;
  // The host lets go of the old document's objects before the old tree goes.
  auto document = std::make_unique<Document>(v.self);
  document->url = url;
  ParseDocument(*document, html);
  v.document.reset();
  v.document = std::move(document);
  v.layoutDirty = true;
  v.stylesDirty = true;  // the old document's rules go with it
  Scripts().DocumentCreated(*v.self);
  Collect(v);
}

void OnMain(View::Impl& v, NetResult r) {
  v.mainId = 0;
  if (r.cancelled) return;
  if (!r.ok) {
    ConsoleLine(v, wkeLevelError, "failed to load " + v.loadUrl + ": " + r.error);
    return Fail(v, v.loadUrl);
  }
  v.url = r.url;
  v.remote = IsHttp(r.url);
  if (v.onUrlChanged.fn) {
    StringBox url{v.url};
    if (!Still(v,
               [&] { v.onUrlChanged.fn(v.self->handle(), v.onUrlChanged.param, reinterpret_cast<wkeString>(&url)); }))
      return;
  }
  if (!End(v, v.url, r.body)) return;
  NewDocument(v, r.body, v.url);
  if (v.onTitle.fn && !v.document->title.empty()) {
    StringBox title{v.document->title};
    if (!Still(v, [&] { v.onTitle.fn(v.self->handle(), v.onTitle.param, reinterpret_cast<wkeString>(&title)); }))
      return;
  }
  NextResource(v);
}

void OnResource(View::Impl& v, NetResult r) {
  v.resourceId = 0;
  if (r.cancelled) return;
  const SubResource& res = v.resources[v.nextResource - 1];
  if (r.ok) {
    Store(v, res, r);
  } else {
    ConsoleLine(v, wkeLevelWarning, "failed to load " + res.url + ": " + r.error);
    r.body.clear();
  }
  if (!End(v, res.url, r.body)) return;
  NextResource(v);
}

}  // namespace

void StartLoad(View::Impl& v, const std::string& url) {
  StopLoad(v, false);
  ++v.generation;
  const std::string scheme = SchemeOf(url);
  v.loadUrl = url;
  v.loading = true;
  v.succeeded = false;
  if (scheme != "http" && scheme != "https" && scheme != "file") {
    ConsoleLine(v, wkeLevelError, "unsupported address: " + url);
    return Fail(v, url);
  }
  bool cancelled = false;
  if (!Begin(v, url, &cancelled)) return;
  if (cancelled) {
    v.loading = false;
    return;
  }
  NetRequest r = Request(v, url);
  v.mainId = r.id;
  v.net->Start(std::move(r));
}

void StartHtml(View::Impl& v, const std::string& html, const std::string& baseUrl) {
  StopLoad(v, false);
  ++v.generation;
  v.loading = true;
  v.succeeded = false;
  v.url = v.loadUrl = baseUrl;
  v.remote = IsHttp(baseUrl);
  NewDocument(v, html, baseUrl);
  NextResource(v);
}

void StopLoad(View::Impl& v, bool report) {
  v.fetches.clear();
  v.net->CancelAll(v.nextId);
  if (!v.loading) return;
  ++v.generation;
  v.mainId = v.resourceId = 0;
  v.loading = false;
  // Last: the fail callback may destroy the view.
  if (report) {
    ConsoleLine(v, wkeLevelWarning, "stopped: " + v.loadUrl);
    Fail(v, v.loadUrl);
  }
}

void TakeResults(View::Impl& v) {
  View* self = v.self;
  for (;;) {
    NetResult r;
    {
      std::lock_guard<std::mutex> lock(v.resultsLock);
      if (v.results.empty()) return;
      r = std::move(v.results.front());
      v.results.pop_front();
    }
    if (r.id == v.mainId && v.mainId) {
      OnMain(v, std::move(r));
    } else if (r.id == v.resourceId && v.resourceId) {
      OnResource(v, std::move(r));
    } else if (auto it = v.fetches.find(r.id); it != v.fetches.end()) {
      auto done = std::move(it->second);
      v.fetches.erase(it);
      if (r.refused) ConsoleLine(v, wkeLevelWarning, "request refused, " + r.error);
      FetchResponse response{r.ok, r.status, r.contentType, std::move(r.body)};
      done(response);
    }
    if (ImplOf(self->handle()) != &v) return;
  }
}

void RunPendingNavigation(View::Impl& v) {
  std::string url = std::move(v.pendingNavigation);
  v.pendingNavigation.clear();
  if (url.empty()) return;
  if (auto why = Refusal(v, url); !why.empty() && SchemeOf(url) != "http") {
    ConsoleLine(v, wkeLevelWarning, why + ": " + url);
    return;
  }
  if (v.onNavigation.fn) {
    StringBox text{url};
    bool go = true;
    if (!Still(v, [&] {
          go = v.onNavigation.fn(v.self->handle(), v.onNavigation.param, WKE_NAVIGATION_TYPE_LINKCLICK,
                                 reinterpret_cast<wkeString>(&text));
        }))
      return;
    if (!go) return;
  }
  StartLoad(v, url);
}

std::string View::Resolve(std::string_view reference) const {
  return ResolveUrl(impl_->document ? impl_->document->url : impl_->url, reference);
}

bool View::SameOrigin(const std::string& url) const {
  const std::string mine = OriginOf(impl_->document ? impl_->document->url : impl_->url);
  return !mine.empty() && mine == OriginOf(url);
}

void View::OpenNew(const std::string& reference) {
  const std::string url = Resolve(reference);
  Impl& v = *impl_;
  if (url.empty() || !v.onCreateView.fn) return;
  StringBox text{url};
  wkeWindowFeatures features{0, 0, v.width, v.height};
  wkeWebView target = v.onCreateView.fn(handle(), v.onCreateView.param, WKE_NAVIGATION_TYPE_LINKCLICK,
                                        reinterpret_cast<wkeString>(&text), &features);
  if (View* other = View::From(target)) other->Navigate(url);
}

void View::Fetch(FetchRequest request, std::function<void(const FetchResponse&)> done) {
  Impl& v = *impl_;
  NetRequest r = Request(v, request.url);
  r.method = request.method;
  r.headers = std::move(request.headers);
  r.body = std::move(request.body);
  if (auto why = Refusal(v, r.url); !why.empty()) {
    ConsoleLine(v, wkeLevelWarning, why + ": " + r.url);
    // Still answered later, as a network error, never inside this call.
    NetResult refused;
    refused.id = r.id;
    v.fetches[r.id] = std::move(done);
    std::lock_guard<std::mutex> lock(v.resultsLock);
    v.results.push_back(std::move(refused));
    PostMessageW(v.window, kMsgResults, 0, 0);
    return;
  }
  r.httpsOnly = SchemeOf(v.document ? v.document->url : v.url) == "https";
  r.origin = OriginOf(v.document ? v.document->url : v.url);
  v.fetches[r.id] = std::move(done);
  v.net->Start(std::move(r));
}

}  // namespace qx::wke
