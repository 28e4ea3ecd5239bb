// A view's document as the page's scripts see it (dom.cpp).
#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "internal.h"
#include "script_heap.h"

namespace qx::wke::script {

class Dom {
 public:
  explicit Dom(View& view);
  // Makes document, location, open and the element objects in the heap.
  void Install(Heap& heap);
  // Runs the listeners of event; answers its flags (1 prevented, 2 a listener ran).
  int Dispatch(Event& event);
  // XMLHttpRequest's send: false when refused (another origin), else done later through Done.
  bool Send(int id, const char* method, const char* url, const char* body, const char* headers);
  void Done(int id, const FetchResponse& response);
  // A native's work; pushes its answer.
  duk_ret_t Call(duk_context* ctx, int op, int number, const char* a, const char* b);

 private:
  Node* NodeAt(int number) const;
  int NumberOf(Node* node);
  // The tree changed under a script: styles, layout and paint are redone.
  void Changed();

  View& view_;
  Heap* heap_ = nullptr;
  std::vector<Node*> nodes_;  // by number; checked against the document before each use
  std::unordered_map<Node*, int> numbers_;
};

}  // namespace qx::wke::script
