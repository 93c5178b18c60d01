// The local store that stands in for the rights-management server: issuers, their official
// templates and the rights those grant, the content keys (each protected for the user), revoked
// content and template synchronisations, kept as a UTF-8 text file "store.txt" in the store folder.
// SEALCORE_STORE names the folder; by default it is "Quvex Software\RMS\LocalStore" under the local
// application data. A missing store is created from the embedded default on first use.
// SEALCORE_USER names the current user; by default the logon user's principal name, or the user
// name at the computer's name.
#ifndef SEALSUITE_SEALCORE_LOCAL_STORE_H
#define SEALSUITE_SEALCORE_LOCAL_STORE_H

#include "folder_lock.h"
#include "protection_policy.h"
#include "sealcore.h"

#include <memory>
#include <string>
#include <vector>

namespace sealcore {

struct OfficialTemplate {
  std::wstring issuer;
  std::wstring id;
  std::wstring name;
  std::wstring description;
};

class LocalStore {
 public:
  // Opens (creating when missing) the store in the configured folder.
  QRMS_RESULT Open();
  const std::vector<std::wstring>& issuers() const { return issuers_; }
  const std::wstring& currentUser() const { return current_user_; }
  std::vector<OfficialTemplate> TemplatesOf(const std::wstring& issuer) const;
  // By name without regard to case; an empty issuer means any issuer.
  bool FindTemplate(const std::wstring& issuer, const std::wstring& name,
                    OfficialTemplate& found) const;
  bool HasIssuer(const std::wstring& issuer) const;
  std::vector<UserRights> GrantsOf(const std::wstring& templateId) const;

  // The content key blob (hex) of a content id; false when the store has none.
  bool FindKey(const std::wstring& contentId, std::string& blobHex) const;
  bool AddKey(const std::wstring& contentId, const std::string& blobHex);
  bool IsRevoked(const std::wstring& contentId) const;
  bool RecordSync(const std::wstring& issuer);

  // Parses store text; false for text that is not a store.
  bool Parse(const std::string& text);

  // Held around every read-modify-write of the library's shared files (the store, the editor's
  // templates and profiles) by any process; null before the store is open, when nothing is shared.
  std::unique_ptr<FolderLock> LockUpdates() const;

 private:
  bool Append(const std::string& record);

  std::wstring folder_;
  std::wstring current_user_;
  std::vector<std::wstring> issuers_;
  std::vector<OfficialTemplate> templates_;
  std::vector<std::pair<std::wstring, UserRights>> grants_;
  std::vector<std::pair<std::wstring, std::string>> keys_;
  std::vector<std::wstring> revoked_;
};

std::wstring DefaultStoreFolder();
const char* EmbeddedDefaultStore();

}  // namespace sealcore

#endif
