#include "protection_policy.h"

#include "ordinal_text.h"
#include "record_text.h"
#include "text_codec.h"

#include <windows.h>

#include <cstdlib>

namespace sealcore {

std::string EscapeField(const std::wstring& value) {
  std::string out;
  for (char ch : ToUtf8(value)) {
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += ch; break;
    }
  }
  return out;
}

std::wstring UnescapeField(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char next = value[++i];
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return FromUtf8(out);
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
  return CompareOrdinalNoCase(a, b) == 0;
}

std::string SerializePolicy(const ProtectionPolicy& policy) {
  std::string text = "policy=1\n";
  text += "template=" + EscapeField(policy.templateName) + "\n";
  text += "templateid=" + EscapeField(policy.templateId) + "\n";
  text += "description=" + EscapeField(policy.description) + "\n";
  text += "lcid=" + std::to_string(policy.lcid) + "\n";
  text += "issuer=" + EscapeField(policy.issuer) + "\n";
  text += "owner=" + EscapeField(policy.owner) + "\n";
  for (const UserRights& entry : policy.users)
    text += "user=" + std::to_string(entry.rights) + "\t" + EscapeField(entry.user) + "\n";
  text += std::string("revocable=") + (policy.revocable ? "1" : "0") + "\n";
  text += "rmversion=" + std::to_string(policy.rmVersion) + "\n";
  text += std::string("highstrength=") + (policy.highStrength ? "1" : "0") + "\n";
  text += "contentid=" + EscapeField(policy.contentId) + "\n";
  return text;
}

bool ParsePolicy(const std::string& text, ProtectionPolicy& policy) {
  ProtectionPolicy parsed;
  bool versioned = false;
  for (const std::string& line : SplitLines(text)) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return false;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    const unsigned long number = std::strtoul(value.c_str(), nullptr, 10);
    if (key == "policy") versioned = value == "1";
    else if (key == "template") parsed.templateName = UnescapeField(value);
    else if (key == "templateid") parsed.templateId = UnescapeField(value);
    else if (key == "description") parsed.description = UnescapeField(value);
    else if (key == "lcid") parsed.lcid = static_cast<uint32_t>(number);
    else if (key == "issuer") parsed.issuer = UnescapeField(value);
    else if (key == "owner") parsed.owner = UnescapeField(value);
    else if (key == "user") {
      const size_t tab = value.find('\t');
      if (tab == std::string::npos) return false;
      parsed.users.push_back(
          {UnescapeField(value.substr(tab + 1)),
           static_cast<uint32_t>(std::strtoul(value.substr(0, tab).c_str(), nullptr, 10))});
    } else if (key == "revocable") parsed.revocable = value == "1";
    else if (key == "rmversion") parsed.rmVersion = static_cast<int32_t>(number);
    else if (key == "highstrength") parsed.highStrength = value == "1";
    else if (key == "contentid") parsed.contentId = UnescapeField(value);
  }
  if (!versioned || parsed.contentId.empty()) return false;
  policy = std::move(parsed);
  return true;
}

}  // namespace sealcore
