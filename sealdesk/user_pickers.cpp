/*
 * Drives Outlook's Select Names dialog through late-bound IDispatch calls, and the directory's
 * object picker through its COM interface, turning either choice into a semicolon-separated
 * address list. Small RAII wrappers own the COM apartment, VARIANTs, BSTR arguments and dispatch
 * references, so each early return on a failed HRESULT releases what was taken. While Select Names
 * runs, a watcher thread looks for the dialog by window title and brings it to the front; it
 * shares the dialog caption with the picking thread under a mutex. The pickers are reached through
 * a global pointer that SetUserPickers can swap.
 */
#include "user_pickers.h"

#include "template_rules.h"

#include <objbase.h>
#include <objsel.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

UserPickerFunctions g_realPickers;
// Starts at the real functions; SetUserPickers never leaves it null.
UserPickerFunctions* g_pickers = &g_realPickers;

const CLSID kOutlookApplicationClass = {
    0x0006F03A, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kOutlookApplicationInterface = {
    0x00063001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// COM for the current thread, for as long as the object lives.
class ComApartment {
 public:
  // The result is kept so the destructor balances only a successful CoInitializeEx; S_FALSE,
  // returned when this thread was already initialised, also succeeds and is balanced too.
  ComApartment() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

// An owned VARIANT.
struct Variant {
  VARIANT v;
  Variant() { ::VariantInit(&v); }
  ~Variant() { ::VariantClear(&v); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
};

// One reference to a late-bound object.
class Dispatch {
 public:
  Dispatch() = default;
  ~Dispatch() { Reset(nullptr); }
  Dispatch(const Dispatch&) = delete;
  Dispatch& operator=(const Dispatch&) = delete;
  // The caller hands over a reference it already counted (GetObject AddRefs before calling), and
  // the old one is released first.
  void Reset(IDispatch* taken) {
    if (p_) p_->Release();
    p_ = taken;
  }
  IDispatch* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  IDispatch* p_ = nullptr;
};

// Calls a member by name; arguments in natural order.
HRESULT Invoke(IDispatch* object, const wchar_t* name, WORD kind, std::vector<VARIANT> args,
               VARIANT* result) {
  if (!object) return E_POINTER;
  DISPID id = 0;
  LPOLESTR member = const_cast<LPOLESTR>(name);
  HRESULT hr = object->GetIDsOfNames(IID_NULL, &member, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  // IDispatch::Invoke expects arguments last to first, so {a, b} is passed as rgvarg {b, a}.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr,
                       static_cast<UINT>(reversed.size()), 0};
  DISPID named = DISPID_PROPERTYPUT;
  // A property put must name its single argument DISPID_PROPERTYPUT, or the call is rejected.
  if (kind == DISPATCH_PROPERTYPUT || kind == DISPATCH_PROPERTYPUTREF) {
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
  }
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params, result, nullptr, nullptr);
}

HRESULT GetObject(IDispatch* object, const wchar_t* name, std::vector<VARIANT> args, Dispatch& out,
                  WORD kind = DISPATCH_PROPERTYGET) {
  Variant result;
  HRESULT hr = Invoke(object, name, kind, std::move(args), &result.v);
  if (FAILED(hr)) return hr;
  // A result that is not a non-null object counts as E_NOINTERFACE. The extra AddRef gives out a
  // separate reference, because the Variant releases the original when it goes.
  if (result.v.vt != VT_DISPATCH || !result.v.pdispVal) return E_NOINTERFACE;
  result.v.pdispVal->AddRef();
  out.Reset(result.v.pdispVal);
  return S_OK;
}

HRESULT GetText(IDispatch* object, const wchar_t* name, std::wstring& text) {
  Variant result;
  HRESULT hr = Invoke(object, name, DISPATCH_PROPERTYGET, {}, &result.v);
  if (FAILED(hr)) return hr;
  // The value is coerced in place so scalars read as text; a failed coercion is reported as a type
  // mismatch rather than with its own code.
  if (FAILED(::VariantChangeType(&result.v, &result.v, 0, VT_BSTR))) return DISP_E_TYPEMISMATCH;
  text = result.v.bstrVal ? result.v.bstrVal : L"";
  return S_OK;
}

HRESULT GetLong(IDispatch* object, const wchar_t* name, long& value) {
  Variant result;
  HRESULT hr = Invoke(object, name, DISPATCH_PROPERTYGET, {}, &result.v);
  if (FAILED(hr)) return hr;
  if (FAILED(::VariantChangeType(&result.v, &result.v, 0, VT_I4))) return DISP_E_TYPEMISMATCH;
  value = result.v.lVal;
  return S_OK;
}

VARIANT LongArg(long value) {
  VARIANT v;
  ::VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

VARIANT BoolArg(bool value) {
  VARIANT v;
  ::VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

// Strings passed as arguments are freed by the caller's Holder.
struct BstrHolder {
  // Every string made by Arg is kept until the holder goes, so VARIANTs passed by value to Invoke
  // stay valid through the whole call sequence.
  std::vector<BSTR> strings;
  ~BstrHolder() {
    for (BSTR s : strings) ::SysFreeString(s);
  }
  VARIANT Arg(const wchar_t* text) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = ::SysAllocString(text);
    strings.push_back(v.bstrVal);
    return v;
  }
};

HRESULT PutArg(IDispatch* object, const wchar_t* name, VARIANT value) {
  return Invoke(object, name, DISPATCH_PROPERTYPUT, {value}, nullptr);
}

void BringToFront(HWND window) {
  ::ShowWindow(window, SW_SHOW);
  ::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ::SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Shared by the picker and its watcher thread. The thread is joined before the record goes, and
// the caption is read under the lock.
struct WatcherRecord {
  std::mutex lock;
  std::wstring caption = L"Temp Name";
  std::atomic<bool> done{false};
};

// Polls every 50 ms for a standard dialog titled like an Outlook prompt or with the current Select
// Names caption. It brings the first match to the front and ends, or ends once done is set. The
// caption is copied under the lock so SetCaption can change it between rounds.
void OutlookDialogWatcher(WatcherRecord* record) {
  while (!record->done.load()) {
    std::wstring caption;
    {
      std::lock_guard<std::mutex> hold(record->lock);
      caption = record->caption;
    }
    for (const wchar_t* title :
         {L"Microsoft Outlook", L"Microsoft Office Outlook", caption.c_str()}) {
      if (record->done.load()) return;
      if (HWND dialog = ::FindWindowW(L"#32770", title)) {
        BringToFront(dialog);
        return;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Starts the watcher when Outlook's main window is not there to bring forward; ends and joins it
// when the picker is done, whichever way.
class OutlookWatcher {
 public:
  OutlookWatcher() {
    // When Outlook's main window is visible, bringing it forward once is enough and no thread
    // starts.
    HWND main = ::FindWindowW(L"rctrl_renwnd32", nullptr);
    if (main && ::IsWindowVisible(main)) BringToFront(main);
    else thread_ = std::thread(OutlookDialogWatcher, &record_);
  }
  ~OutlookWatcher() {
    // done is set before the join, so a watcher still polling leaves within one round.
    record_.done = true;
    if (thread_.joinable()) thread_.join();
  }
  void SetCaption(const std::wstring& caption) {
    std::lock_guard<std::mutex> hold(record_.lock);
    record_.caption = caption;
  }

 private:
  WatcherRecord record_;
  std::thread thread_;
};

// The SMTP address of one recipient, through its address entry when it has one.
HRESULT RecipientAddress(IDispatch* recipient, std::wstring& address) {
  Dispatch entry;
  if (SUCCEEDED(GetObject(recipient, L"AddressEntry", {}, entry))) {
    Dispatch user;
    if (SUCCEEDED(GetObject(entry.get(), L"GetExchangeUser", {}, user, DISPATCH_METHOD)) &&
        SUCCEEDED(GetText(user.get(), L"PrimarySmtpAddress", address)))
      return S_OK;
    Dispatch list;
    if (SUCCEEDED(
            GetObject(entry.get(), L"GetExchangeDistributionList", {}, list, DISPATCH_METHOD)) &&
        SUCCEEDED(GetText(list.get(), L"PrimarySmtpAddress", address)))
      return S_OK;
  }
  return GetText(recipient, L"Address", address);
}

// space is an out parameter so the caller can log off the MAPI namespace even after a later step
// fails.
HRESULT RunSelectNames(IDispatch* application, const CString& addresses, OutlookWatcher& watcher,
                       Dispatch& space, std::wstring& chosen, bool& confirmed) {
  BstrHolder strings;
  HRESULT hr =
      GetObject(application, L"GetNamespace", {strings.Arg(L"MAPI")}, space, DISPATCH_METHOD);
  if (FAILED(hr)) return hr;
  Dispatch lists, first, dialog, recipients;
  if (FAILED(hr = GetObject(space.get(), L"AddressLists", {}, lists))) return hr;
  long listCount = 0;
  if (FAILED(hr = GetLong(lists.get(), L"Count", listCount))) return hr;
  // Only when some address list exists is the first one (collections here count from 1) fetched,
  // to become the dialog's starting list and to extend the caption.
  if (listCount > 0 && FAILED(hr = GetObject(lists.get(), L"Item", {LongArg(1)}, first,
                                             DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
    return hr;
  if (FAILED(hr = GetObject(space.get(), L"GetSelectNamesDialog", {}, dialog, DISPATCH_METHOD)))
    return hr;
  std::wstring caption;
  if (FAILED(hr = GetText(dialog.get(), L"Caption", caption))) return hr;
  if (first) {
    VARIANT list;
    ::VariantInit(&list);
    list.vt = VT_DISPATCH;
    list.pdispVal = first.get();
    // Set by reference first; only if that fails is it set by value.
    if (FAILED(hr = Invoke(dialog.get(), L"InitialAddressList", DISPATCH_PROPERTYPUTREF, {list},
                           nullptr)) &&
        FAILED(hr = PutArg(dialog.get(), L"InitialAddressList", list)))
      return hr;
    std::wstring name;
    if (FAILED(hr = GetText(first.get(), L"Name", name))) return hr;
    caption += L": " + name;
  }
  // The watcher must look for the caption the dialog will really show, which includes the list
  // name added above.
  watcher.SetCaption(caption);
  if (FAILED(hr = PutArg(dialog.get(), L"AllowMultipleSelection", BoolArg(true)))) return hr;
  if (FAILED(hr = PutArg(dialog.get(), L"NumberOfRecipientSelectors", LongArg(1)))) return hr;
  if (FAILED(hr = PutArg(dialog.get(), L"ToLabel", strings.Arg(L"Add")))) return hr;
  if (FAILED(hr = GetObject(dialog.get(), L"Recipients", {}, recipients))) return hr;
  EditorText token;
  // Each token of the current field becomes a recipient of type 1, the same type kept when reading
  // back, so the dialog opens with them entered.
  for (int i = 0; GetToken(addresses.str(), i, token); ++i) {
    Dispatch recipient;
    if (FAILED(hr = GetObject(recipients.get(), L"Add", {strings.Arg(token.c_str())}, recipient,
                              DISPATCH_METHOD)))
      return hr;
    if (FAILED(hr = PutArg(recipient.get(), L"Type", LongArg(1)))) return hr;
  }
  Variant shown;
  if (FAILED(hr = Invoke(dialog.get(), L"Display", DISPATCH_METHOD, {}, &shown.v))) return hr;
  // A non-boolean result counts as cancelled; a cancel returns S_OK with chosen left empty.
  confirmed = shown.v.vt == VT_BOOL ? shown.v.boolVal != VARIANT_FALSE : false;
  if (!confirmed) return S_OK;
  long count = 0;
  if (FAILED(hr = GetLong(recipients.get(), L"Count", count))) return hr;
  for (long i = 1; i <= count; ++i) {
    Dispatch recipient;
    if (FAILED(hr = GetObject(recipients.get(), L"Item", {LongArg(i)}, recipient,
                              DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
      return hr;
    std::wstring address;
    long type = 0;
    if (FAILED(hr = RecipientAddress(recipient.get(), address))) return hr;
    if (FAILED(hr = GetLong(recipient.get(), L"Type", type))) return hr;
    // Only type 1 recipients are kept, joined with ';' (a and b give "a;b").
    if (type != 1) continue;
    if (!chosen.empty()) chosen += L";";
    chosen += address;
  }
  return S_OK;
}

}  // namespace

UserPickerFunctions& UserPickers() { return *g_pickers; }

UserPickerFunctions* SetUserPickers(UserPickerFunctions* pickers) {
  UserPickerFunctions* previous = g_pickers;
  g_pickers = pickers ? pickers : &g_realPickers;
  return previous;
}

// Enumerates indexes 0, 1, 2 and so on until RegEnumKeyExW fails. The length is reset to 256 each
// round because the call overwrites it.
int CountSubkeys(const wchar_t* path) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  int count = 0;
  wchar_t name[256];
  for (DWORD length = 256; ::RegEnumKeyExW(key, static_cast<DWORD>(count), name, &length, nullptr,
                                           nullptr, nullptr, nullptr) == ERROR_SUCCESS;
       length = 256)
    ++count;
  ::RegCloseKey(key);
  return count;
}

OutlookApplication UserPickerFunctions::GetOutlookApplication() {
  // Without a mail profile under either key, Outlook is never started and an empty object is
  // returned.
  if (CountSubkeys(L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging "
                   L"Subsystem\\Profiles") == 0 &&
      CountSubkeys(L"Software\\Microsoft\\Office\\15.0\\Outlook\\Profiles") == 0)
    return {};
  // COM stays initialised on this thread for the program's life once Outlook was reached.
  static ComApartment apartment;
  IUnknown* unknown = nullptr;
  if (FAILED(::CoCreateInstance(kOutlookApplicationClass, nullptr, CLSCTX_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&unknown))))
    return {};
  IDispatch* application = nullptr;
  // OleRun makes sure the server is running before the application interface is requested. If it
  // fails, an empty OutlookApplication is returned; the IUnknown is released either way.
  if (SUCCEEDED(::OleRun(unknown)))
    unknown->QueryInterface(kOutlookApplicationInterface, reinterpret_cast<void**>(&application));
  unknown->Release();
  return OutlookApplication(application);
}

HRESULT UserPickerFunctions::PickUsersFromOutlook(int& used, IDispatch* application,
                                                  CString& addresses) {
  used = 0;
  if (!application) return S_OK;
  // used reports whether Outlook was there to ask, apart from whether the dialog then succeeded.
  used = 1;
  ComApartment apartment;
  Dispatch space;
  std::wstring chosen;
  bool confirmed = false;
  HRESULT hr;
  {
    // The watcher lives only for the dialog. Its destructor stops and joins the thread after
    // Logoff and before addresses is touched.
    OutlookWatcher watcher;
    hr = RunSelectNames(application, addresses, watcher, space, chosen, confirmed);
    // Logoff runs whenever the namespace was reached, even if a later step failed.
    if (space) Invoke(space.get(), L"Logoff", DISPATCH_METHOD, {}, nullptr);
  }
  // The field changes only when the whole choice could be read.
  if (SUCCEEDED(hr) && confirmed) addresses = CString(chosen);
  return hr;
}

HRESULT UserPickerFunctions::PickUsersFromDirectory(HWND parent, CString& addresses) {
  ComApartment apartment;
  if (FAILED(apartment.result())) return apartment.result();
  IDsObjectPicker* picker = nullptr;
  HRESULT hr = ::CoCreateInstance(CLSID_DsObjectPicker, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IDsObjectPicker, reinterpret_cast<void**>(&picker));
  if (FAILED(hr)) return hr;
  DSOP_SCOPE_INIT_INFO scope = {};
  scope.cbSize = sizeof(scope);
  // Searches both kinds of joined domain, allowing several choices, and fetches only the mail
  // attribute of each chosen object.
  scope.flType = DSOP_SCOPE_TYPE_UPLEVEL_JOINED_DOMAIN | DSOP_SCOPE_TYPE_DOWNLEVEL_JOINED_DOMAIN;
  scope.FilterFlags.Uplevel.flBothModes = 0x3F2;
  scope.FilterFlags.flDownlevel = 0x80000001;
  const wchar_t* attributes[] = {L"mail"};
  DSOP_INIT_INFO init = {};
  init.cbSize = sizeof(init);
  init.cDsScopeInfos = 1;
  init.aDsScopeInfos = &scope;
  init.flOptions = DSOP_FLAG_MULTISELECT;
  init.cAttributesToFetch = 1;
  init.apwzAttributeNames = attributes;
  hr = picker->Initialize(&init);
  IDataObject* data = nullptr;
  if (SUCCEEDED(hr)) hr = picker->InvokeDialog(parent, &data);
  // InvokeDialog returns S_FALSE on cancel, so only exactly S_OK reads the selection; a cancel
  // returns S_FALSE with addresses unchanged.
  if (hr == S_OK && data) {
    FORMATETC format = {
        static_cast<CLIPFORMAT>(::RegisterClipboardFormatW(CFSTR_DSOP_DS_SELECTION_LIST)), nullptr,
        DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    hr = data->GetData(&format, &medium);
    if (SUCCEEDED(hr)) {
      if (auto* list = static_cast<DS_SELECTION_LIST*>(::GlobalLock(medium.hGlobal))) {
        for (ULONG i = 0; i < list->cItems; ++i) {
          // Holds one VARIANT per requested attribute, here only mail. Objects without a text mail
          // value are skipped, and the rest are appended after any existing addresses with ';'.
          const VARIANT* mail = list->aDsSelection[i].pvarFetchedAttributes;
          if (!mail || mail->vt != VT_BSTR || !mail->bstrVal) continue;
          if (!addresses.IsEmpty()) addresses += L";";
          addresses += mail->bstrVal;
        }
        ::GlobalUnlock(medium.hGlobal);
      }
      ::ReleaseStgMedium(&medium);
    }
  }
  if (data) data->Release();
  picker->Release();
  return hr;
}
