// The local store that stands in for the rights-management server: issuers and their official
// templates, kept as a UTF-8 text file "store.txt" in the store folder. SEALCORE_STORE names the
// folder; by default it is "Quvex Software\RMS\LocalStore" under the local application data. A
// missing store is created from the embedded default on first use.
#ifndef SEALSUITE_SEALCORE_LOCAL_STORE_H
#define SEALSUITE_SEALCORE_LOCAL_STORE_H

#include "sealcore.h"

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
  const std::wstring& folder() const { return folder_; }
  const std::vector<std::wstring>& issuers() const { return issuers_; }
  std::vector<OfficialTemplate> TemplatesOf(const std::wstring& issuer) const;

  // Parses store text; false for text that is not a store.
  bool Parse(const std::string& text);

 private:
  std::wstring folder_;
  std::vector<std::wstring> issuers_;
  std::vector<OfficialTemplate> templates_;
};

std::wstring DefaultStoreFolder();
const char* EmbeddedDefaultStore();

}  // namespace sealcore

#endif
