// The network list manager: the machine's connectivity.
// Implemented in netprofm.
#pragma once
#include "oleauto.h"

typedef enum NLM_CONNECTIVITY {
  NLM_CONNECTIVITY_DISCONNECTED = 0,
  NLM_CONNECTIVITY_IPV4_NOTRAFFIC = 0x1,
  NLM_CONNECTIVITY_IPV6_NOTRAFFIC = 0x2,
  NLM_CONNECTIVITY_IPV4_SUBNET = 0x10,
  NLM_CONNECTIVITY_IPV4_LOCALNETWORK = 0x20,
  NLM_CONNECTIVITY_IPV4_INTERNET = 0x40,
  NLM_CONNECTIVITY_IPV6_SUBNET = 0x100,
  NLM_CONNECTIVITY_IPV6_LOCALNETWORK = 0x200,
  NLM_CONNECTIVITY_IPV6_INTERNET = 0x400,
} NLM_CONNECTIVITY;

typedef enum NLM_ENUM_NETWORK {
  NLM_ENUM_NETWORK_CONNECTED = 1,
  NLM_ENUM_NETWORK_DISCONNECTED = 2,
  NLM_ENUM_NETWORK_ALL = 3
} NLM_ENUM_NETWORK;

struct IEnumNetworks;
struct INetwork;
struct IEnumNetworkConnections;
struct INetworkConnection;

struct INetworkListManager : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE GetNetworks(NLM_ENUM_NETWORK Flags, IEnumNetworks** ppEnumNetwork) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNetwork(GUID gdNetworkId, INetwork** ppNetwork) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNetworkConnections(IEnumNetworkConnections** ppEnum) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNetworkConnection(GUID gdNetworkConnectionId,
                                                         INetworkConnection** ppNetworkConnection) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsConnectedToInternet(VARIANT_BOOL* pbIsConnected) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsConnected(VARIANT_BOOL* pbIsConnected) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetConnectivity(NLM_CONNECTIVITY* pConnectivity) = 0;
};

inline constexpr CLSID CLSID_NetworkListManager = {
    0xDCB00C01, 0x570F, 0x4A9B, {0x8D, 0x69, 0x19, 0x9F, 0xDB, 0xA5, 0x72, 0x3B}};
inline constexpr IID IID_INetworkListManager = {
    0xDCB00000, 0x570F, 0x4A9B, {0x8D, 0x69, 0x19, 0x9F, 0xDB, 0xA5, 0x72, 0x3B}};

// Linux: the class answers from the machine's network.online: connected to the internet (IPv4)
// or disconnected; the enumerations give E_NOTIMPL.
