#include "os/comcall_win.h"

#include <objbase.h>

#include "os/sysfunc_win.h"

HRESULT comInitApartment() {
  static const auto fn = systemFunction<decltype(CoInitializeEx)>(L"ole32.dll", "CoInitializeEx");
  return fn ? fn(nullptr, COINIT_APARTMENTTHREADED) : E_NOTIMPL;
}

HRESULT comCreate(const GUID& cls, const GUID& iid, void** out) {
  *out = nullptr;
  static const auto fn = systemFunction<decltype(CoCreateInstance)>(L"ole32.dll", "CoCreateInstance");
  if (!fn) return E_NOTIMPL;
  return fn(cls, nullptr, CLSCTX_INPROC_SERVER, iid, out);
}

void comFree(void* p) {
  static const auto fn = systemFunction<decltype(CoTaskMemFree)>(L"ole32.dll", "CoTaskMemFree");
  if (fn && p) fn(p);
}
