// docseal: one protection command per run over the protection library, reported on the console and
// in an optional log.
#include "command_line_mgr.h"
#include "console_output.h"
#include "log_output.h"
#include "protection_operations.h"
#include "protection_startup.h"
#include "protector_args.h"
#include "usage_text.h"

#include "sealcore.h"

#include <memory>
#include <vector>

namespace {

using namespace docseal;

// Owns the process's one command-line manager.
class CommandLineHolder {
 public:
  // Builds the manager only on the first call; later calls return it unchanged, whatever they
  // pass. A null argv entry becomes an empty string, so there is always one string per argc.
  CCommandLineMgr& Get(int argc, wchar_t** argv) {
    if (!manager_) {
      std::vector<std::wstring> arguments;
      for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : L"");
      manager_ = std::make_unique<CCommandLineMgr>(std::move(arguments), Console());
    }
    return *manager_;
  }

 private:
  std::unique_ptr<CCommandLineMgr> manager_;
};

// A null handle means none was created; Release frees only those that exist and nulls them, so a
// second call does nothing.
struct LibraryHandles {
  QRMSSealerHandle sealer = nullptr;
  QRMSDecryptorHandle decryptor = nullptr;
  QRMSEncryptInfoHandle info = nullptr;

  void Release() {
    if (sealer) QRMSSealer_Release(sealer);
    if (decryptor) QRMSDecryptor_Release(decryptor);
    if (info) QRMSEncryptInfo_Release(info);
    sealer = nullptr;
    decryptor = nullptr;
    info = nullptr;
  }
};

// The default case returns 0, which wmain turns into exit code 1.
int Dispatch(const ProtectorArgs& args, LibraryHandles& handles) {
  switch (args.command) {
    case CommandEncrypt: return EncryptFiles(args, handles.sealer);
    case CommandDecrypt: return DecryptFiles(args, handles.decryptor);
    case CommandShowTemplates: return ShowTemplates(args, handles.sealer);
    case CommandShowEncryption: return ShowEncryption(args, handles.info);
    default:
      PrintTimestamped(L"Invalid Arguments. Please specify /decrypt or /encrypt\r\n\r\n");
      LogLine(L"Invalid Arguments. Please specify /decrypt or /encrypt\r\n");
      PrintUsage(Console());
      return 0;
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Runs first, so every later console write uses the locale of the system's language.
  SetLocaleFromSystemLanguage();
  auto holder = std::make_unique<CommandLineHolder>();
  CCommandLineMgr& commandLine = holder->Get(argc, argv);
  auto args = std::make_unique<ProtectorArgs>();
  LibraryHandles handles;

  bool succeeded = false;
  // The three steps run in order and stop at the first false; then no handle is created, nothing
  // is dispatched and the exit code is 1.
  if (InterpretOptions(*args, commandLine, Console()) && StartLog(*args, commandLine.arguments()) &&
      InitProtection()) {
    QRMSSealer_Create(&handles.sealer);
    QRMSDecryptor_Create(&handles.decryptor);
    QRMSEncryptInfo_Create(&handles.info);
    succeeded = Dispatch(*args, handles) != 0;
  }

  // These run whichever way the command went: the log first, then the library handles, then the
  // command line, then the options.
  CloseLog(*args);
  handles.Release();
  holder.reset();
  args.reset();
  return succeeded ? 0 : 1;
}
