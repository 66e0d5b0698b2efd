// Windows only: calling a COM method by its place in the object's method
// table, and the few class and interface identifiers the shell uses. The
// shell declares no COM interfaces of its own; it knows only the places.
#pragma once

#include <windows.h>

#include <string>

// Calls method `place` of the interface `object` with the object pointer
// followed by `args`; returns the method's result (an HRESULT for most).
template <typename R = HRESULT, typename... A>
R comCall(void* object, int place, A... args) {
  using method = R(STDMETHODCALLTYPE*)(void*, A...);
  void** table = *static_cast<void***>(object);
  return reinterpret_cast<method>(table[place])(object, args...);
}

// The three IUnknown places every interface begins with.
namespace unknownPlace {
inline constexpr int queryInterface = 0, addRef = 1, release = 2;
}

// Releases `object` (a null pointer is fine).
inline void comRelease(void* object) {
  if (object) comCall<ULONG>(object, unknownPlace::release);
}

namespace comId {
// {F8383852-FCD3-11D1-A6B9-006097DF5BD4}
inline constexpr GUID progressDialogClass = {0xF8383852, 0xFCD3, 0x11D1, {0xA6, 0xB9, 0x00, 0x60, 0x97, 0xDF, 0x5B, 0xD4}};
// {EBBC7C04-315E-11D2-B62F-006097DF5BD4}
inline constexpr GUID progressDialog = {0xEBBC7C04, 0x315E, 0x11D2, {0xB6, 0x2F, 0x00, 0x60, 0x97, 0xDF, 0x5B, 0xD4}};
// {00021401-0000-0000-C000-000000000046}
inline constexpr GUID shellLinkClass = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {000214F9-0000-0000-C000-000000000046}
inline constexpr GUID shellLinkW = {0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {0000010B-0000-0000-C000-000000000046}
inline constexpr GUID persistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {B4BFCC3A-DB2C-424C-B029-7FE99A87C641}
inline constexpr GUID desktopFolder = {0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};
}  // namespace comId

// CoInitializeEx(NULL, COINIT_APARTMENTTHREADED) on the calling thread, bound
// at first use; its result (E_NOTIMPL when ole32 lacks it).
HRESULT comInitApartment();

// CoCreateInstance of `cls` in process for `iid`; the interface in `out`.
HRESULT comCreate(const GUID& cls, const GUID& iid, void** out);

// CoTaskMemFree, bound at first use.
void comFree(void* p);
