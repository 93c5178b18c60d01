/*
 * Formats decoder warnings and errors and forwards their text to one of two process-wide sinks. A
 * message takes its sink when it is constructed, calls begin_message on it, writes the lead-in and
 * then passes each text through. Its destruction flushes the sink with end_of_message true. An
 * error's destructor then throws the integer 1, which ends the current decoder call. j2k_raise
 * builds its error inside an inner scope, so the throw happens when that scope closes.
 */
#include "jpx/j2k_messages.h"

#include <cstdio>
#include <cstring>
#include <exception>

j2k_message* warning_sink = nullptr;
j2k_message* error_sink = nullptr;

void j2k_message::write_number(int value) {
  char buffer[80];
  std::snprintf(buffer, sizeof(buffer), hex_mode ? "%x" : "%u", static_cast<unsigned>(value));
  write_text(buffer);
}

j2k_message_to_sink::j2k_message_to_sink(j2k_message* target, const char* lead_in) : sink_(target) {
  hex_mode = false;
  if (sink_) sink_->begin_message();
  if (lead_in && *lead_in) write_text(lead_in);
}

void j2k_message_to_sink::write_text(const char* text) {
  if (!sink_) return;
  // The text "<#>" is a placeholder. It is replaced by the next string of a pending list of
  // null-separated strings, narrow strings first, and the cursor then moves past that string's
  // terminator.
  if (std::strcmp(text, "<#>") == 0) {
    if (pending_text && *pending_text) {
      sink_->write_text(pending_text);
      pending_text += std::strlen(pending_text) + 1;
      return;
    }
    if (!pending_text && pending_wide_text && *pending_wide_text) {
      sink_->write_wide(pending_wide_text);
      while (*pending_wide_text) ++pending_wide_text;
      ++pending_wide_text;
      return;
    }
  }
  sink_->write_text(text);
}

void j2k_message_to_sink::flush(bool end_of_message) {
  (void)end_of_message;
  // Flushes from here always pass false; only the warning and error destructors tell the sink that
  // the message has ended.
  if (sink_) sink_->flush(false);
}

j2k_warning::j2k_warning(const char* lead_in) : j2k_message_to_sink(warning_sink, lead_in) {}

j2k_warning::~j2k_warning() noexcept(false) {
  if (sink_) sink_->flush(true);
}

j2k_error::j2k_error(const char* lead_in) : j2k_message_to_sink(error_sink, lead_in) {}

j2k_error::~j2k_error() noexcept(false) {
  if (sink_) sink_->flush(true);
  // An error raised while another exception unwinds the stack must not end the program.
  if (std::uncaught_exceptions() == 0) throw 1;
}

void j2k_raise(const char* lead_in, std::initializer_list<const char*> parts) {
  {
    j2k_error error(lead_in);
    for (const char* part : parts) error.write_text(part);
  }
  // Reached only when the error was raised while another exception unwinds the stack (the
  // message's destruction then does not throw); the caller still must not go on.
  throw 1;
}

j2k_decimal::j2k_decimal(QX_INT64 value) {
  std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
}

void j2k_raise_bytes_left(const char* prefix, QX_INT64 left) {
  j2k_raise(J2K_CORE_ERROR, {prefix, j2k_decimal(left).text, " bytes were not consumed!"});
}

void j2k_warn(const char* lead_in, const char* text) {
  j2k_warning warning(lead_in);
  warning.write_text(text);
}
