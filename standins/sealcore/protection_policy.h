// The rights policy that a protected file carries, and its text form (UTF-8 "key=value" lines).
#ifndef SEALSUITE_SEALCORE_PROTECTION_POLICY_H
#define SEALSUITE_SEALCORE_PROTECTION_POLICY_H

#include <cstdint>
#include <string>
#include <vector>

namespace sealcore {

struct UserRights {
  std::wstring user;
  uint32_t rights = 0;
};

struct ProtectionPolicy {
  std::wstring templateName;
  std::wstring templateId;
  std::wstring description;
  uint32_t lcid = 0;
  std::wstring issuer;
  std::wstring owner;
  std::vector<UserRights> users;
  bool revocable = false;
  int32_t rmVersion = 2;
  bool highStrength = false;
  std::wstring contentId;
};

std::string SerializePolicy(const ProtectionPolicy& policy);
bool ParsePolicy(const std::string& text, ProtectionPolicy& policy);

// Escapes tab, newline, CR and backslash so that a value fits on one line of a record.
std::string EscapeField(const std::wstring& value);
std::wstring UnescapeField(const std::string& value);

bool EqualNoCase(const std::wstring& a, const std::wstring& b);

}  // namespace sealcore

#endif
