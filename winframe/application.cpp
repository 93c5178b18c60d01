/*
 * Keeps one current application object, registered by its constructor. RunApplication drives it:
 * it stores the instance handle, derives a name when none was given, calls InitInstance, then runs
 * the message loop until it ends and returns ExitInstance. Every ShowMessageBox overload ends in
 * one routine. That routine fills in a missing caption and owner, then calls the function set with
 * SetMessageBoxFunction, or MessageBoxW when none is set.
 */
#include "application.h"

#include "dialog.h"

namespace {

CWinApp* g_application = nullptr;
MessageBoxFunction g_messageBox = nullptr;

// stringId is accepted only to match MessageBoxFunction and is not used here.
int SystemMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags, UINT) {
  const KeyboardReturn keyboard(owner);
  return ::MessageBoxW(owner, text, caption, flags);
}

}  // namespace

CWinApp::CWinApp(const wchar_t* appName) : app_name_(appName) { g_application = this; }

// The pointer is cleared only if no later application has replaced it.
CWinApp::~CWinApp() {
  if (g_application == this) g_application = nullptr;
}

int CWinApp::Run() {
  MSG msg;
  // GetMessageW returns 0 for WM_QUIT and -1 on error, and the loop stops on both.
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return ExitInstance();
}

HICON CWinApp::LoadIcon(UINT id) const {
  return ::LoadIconW(ResourceInstance(), MAKEINTRESOURCEW(id));
}

CWinApp* GetApp() { return g_application; }
CWnd* GetMainWindow() { return g_application ? g_application->m_pMainWnd : nullptr; }

// Returns the function it replaces, so a caller can restore it afterwards. Passing null returns to
// the system message box.
MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function) {
  MessageBoxFunction previous = g_messageBox;
  g_messageBox = function;
  return previous;
}

int ShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags,
                   UINT stringId) {
  CString title = caption ? CString(caption) : CString();
  // A null caption is replaced by the application's name when an application exists, and stays
  // empty otherwise.
  if (!caption && g_application) title = g_application->app_name_;
  if (!owner) owner = CWnd::GetSafeOwner(nullptr);
  MessageBoxFunction function = g_messageBox ? g_messageBox : SystemMessageBox;
  return function(owner, text, title, flags, stringId);
}

int ShowMessageBox(const wchar_t* text, UINT flags) {
  return ShowMessageBox(nullptr, text, nullptr, flags, 0);
}

int ShowMessageBox(UINT stringId, UINT flags) {
  CString text;
  text.LoadString(stringId);
  return ShowMessageBox(nullptr, text, nullptr, flags, stringId);
}

// Without a constructed application, the call returns 1 without doing anything else.
int RunApplication(HINSTANCE instance) {
  CWinApp* app = GetApp();
  if (!app) return 1;
  app->m_hInstance = instance;
  if (app->app_name_.IsEmpty()) {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(instance, path, MAX_PATH);
    CString name(path);
    // The name is the file name without its last extension, so "C:\apps\seal.exe" gives "seal".
    // With dot > 0, a name starting with its only dot, such as ".seal", is kept whole.
    name = name.Mid(name.ReverseFind(L'\\') + 1);
    const int dot = name.ReverseFind(L'.');
    app->app_name_ = dot > 0 ? name.Left(dot) : name;
  }
  // If start-up fails, the message loop never runs and the result of ExitInstance is returned.
  if (!app->InitInstance()) return app->ExitInstance();
  return app->Run();
}
