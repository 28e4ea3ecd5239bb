// The network list manager: whether the machine is online, from its description.
#include <netlistmgr.h>
#include <windows.h>

#include "qx/com.h"
#include "qx/machine.h"

namespace {

class NetworkList final : public qx::com::Object<INetworkListManager> {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetNetworks(NLM_ENUM_NETWORK, IEnumNetworks**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNetwork(GUID, INetwork**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNetworkConnections(IEnumNetworkConnections**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNetworkConnection(GUID, INetworkConnection**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsConnectedToInternet(VARIANT_BOOL* pbIsConnected) override {
    return get_IsConnected(pbIsConnected);
  }
  HRESULT STDMETHODCALLTYPE get_IsConnected(VARIANT_BOOL* pbIsConnected) override {
    if (!pbIsConnected) return E_POINTER;
    *pbIsConnected = Online() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectivity(NLM_CONNECTIVITY* pConnectivity) override {
    if (!pConnectivity) return E_POINTER;
    *pConnectivity = Online() ? NLM_CONNECTIVITY(NLM_CONNECTIVITY_IPV4_INTERNET | NLM_CONNECTIVITY_IPV6_NOTRAFFIC)
                              : NLM_CONNECTIVITY_DISCONNECTED;
    return S_OK;
  }

 protected:
  void* Find(REFIID riid) override {
    if (riid == IID_INetworkListManager || riid == IID_IDispatch) return static_cast<INetworkListManager*>(this);
    return nullptr;
  }

 private:
  // Read at each question, so a test that sets the key sees the change.
  static bool Online() { return qx::machine::Current()->network.online; }
};

const bool kRegistered = qx::com::AddClass(CLSID_NetworkListManager, [](REFIID riid, void** ppv) -> HRESULT {
  return qx::com::Hand(new NetworkList, riid, ppv);
});

}  // namespace
