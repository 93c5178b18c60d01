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

j2k_message_to_sink::j2k_message_to_sink(j2k_message* target, const char* lead_in) : sink(target) {
  hex_mode = false;
  if (sink) sink->begin_message();
  if (lead_in && *lead_in) write_text(lead_in);
}

void j2k_message_to_sink::write_text(const char* text) {
  if (!sink) return;
  if (std::strcmp(text, "<#>") == 0) {
    if (pending_text && *pending_text) {
      sink->write_text(pending_text);
      pending_text += std::strlen(pending_text) + 1;
      return;
    }
    if (!pending_text && pending_wide_text && *pending_wide_text) {
      sink->write_wide(pending_wide_text);
      while (*pending_wide_text) ++pending_wide_text;
      ++pending_wide_text;
      return;
    }
  }
  sink->write_text(text);
}

void j2k_message_to_sink::flush(bool end_of_message) {
  (void)end_of_message;
  if (sink) sink->flush(false);
}

j2k_warning::j2k_warning(const char* lead_in) : j2k_message_to_sink(warning_sink, lead_in) {}

j2k_warning::~j2k_warning() noexcept(false) {
  if (sink) sink->flush(true);
}

j2k_error::j2k_error(const char* lead_in) : j2k_message_to_sink(error_sink, lead_in) {}

j2k_error::~j2k_error() noexcept(false) {
  if (sink) sink->flush(true);
  // An error raised while another exception unwinds the stack must not end the program.
  if (std::uncaught_exceptions() == 0) throw 1;
}

void j2k_raise(const char* lead_in, const char* text) {
  {
    j2k_error error(lead_in);
    error.write_text(text);
  }
  throw 1;  // not reached: the message's destruction throws
}

void j2k_warn(const char* lead_in, const char* text) {
  j2k_warning warning(lead_in);
  warning.write_text(text);
}
