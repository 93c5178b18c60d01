#ifndef JPX_J2K_MESSAGES_H_
#define JPX_J2K_MESSAGES_H_

#include <initializer_list>

#include "base/base_types.h"
#include "base/memory_manager.h"

// Lead-ins of the decoder's messages, by the part of the decoder that raises them.
#define J2K_CORE_ERROR "Zuvori Core Error:\n"
#define J2K_CORE_WARNING "Zuvori Core Warning:\n"
#define J2K_FORMAT_ERROR "Error in Zuvori File Format Support:\n"
#define J2K_REGION_ERROR "Error in Zuvori Region Decompressor:\n"

// A text sink; also the base of the warning and error messages. Destructors may throw: an error
// message ends the current decoder call by throwing the integer 1 when it is destroyed.
class j2k_message : public CQX_Object {
 public:
  j2k_message() = default;
  j2k_message(const j2k_message&) = delete;
  j2k_message& operator=(const j2k_message&) = delete;
  virtual ~j2k_message() noexcept(false) {}
  virtual void write_wide(const QX_WCHAR* text) { (void)text; }
  virtual void write_text(const char* text) { (void)text; }
  virtual void flush(bool end_of_message) { (void)end_of_message; }
  virtual void begin_message() {}

  // Unsigned decimal (or hexadecimal in hex mode), so -1 reads as 4294967295.
  void write_number(int value);

  bool hex_mode = false;
};

// Process-wide sinks; null means every message text is dropped.
extern j2k_message* warning_sink;
extern j2k_message* error_sink;

// Common part of warnings and errors: forwards to a sink taken at construction.
class j2k_message_to_sink : public j2k_message {
 public:
  void write_text(const char* text) override;
  void flush(bool end_of_message) override;

 protected:
  j2k_message_to_sink(j2k_message* target, const char* lead_in);

  j2k_message* sink_;
  const char* pending_text = nullptr;
  const QX_WCHAR* pending_wide_text = nullptr;
};

class j2k_warning : public j2k_message_to_sink {
 public:
  explicit j2k_warning(const char* lead_in = J2K_CORE_WARNING);
  ~j2k_warning() noexcept(false) override;
};

class j2k_error : public j2k_message_to_sink {
 public:
  explicit j2k_error(const char* lead_in = J2K_CORE_ERROR);
  ~j2k_error() noexcept(false) override;  // always throws 1
};

// Raise an error whose text is `parts` written one after another; never returns. Every error of
// the decoder that is not written piece by piece into a j2k_error goes through here.
[[noreturn]] void j2k_raise(const char* lead_in, std::initializer_list<const char*> parts);
[[noreturn]] inline void j2k_raise(const char* lead_in, const char* text) {
  j2k_raise(lead_in, {text});
}
[[noreturn]] inline void j2k_raise_core(const char* text) { j2k_raise(J2K_CORE_ERROR, text); }
void j2k_warn(const char* lead_in, const char* text);

// Signed decimal text of a number, for one of the parts of a raised message.
struct j2k_decimal {
  explicit j2k_decimal(QX_INT64 value);
  char text[24];
};

// "<prefix><left> bytes were not consumed!": a marker segment longer than its fields.
[[noreturn]] void j2k_raise_bytes_left(const char* prefix, QX_INT64 left);

#endif  // JPX_J2K_MESSAGES_H_
