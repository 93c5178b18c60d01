/*
 * Drives the message classes through a sink that logs each call. The tests show that errors and
 * warnings frame their text between begin and end calls, and that a raised error, or an error with
 * no sink, throws the int 1. They also show that flush requests reach the sink as plain flushes,
 * that wide text never arrives, and that numbers print as unsigned decimal.
 */
#include <gtest/gtest.h>

#include <string>

#include "jpx/j2k_messages.h"

namespace {

// Records what reaches a sink, so the message protocol can be observed.
class recording_sink : public j2k_message {
 public:
  void write_text(const char* text) override { log += text; }
  void write_wide(const QX_WCHAR* text) override {
    while (*text) log += static_cast<char>(*text++);
  }
  // End calls are logged as [end] and other flushes as [flush], which is how the expected strings
  // tell them apart.
  void flush(bool end) override { log += end ? "[end]" : "[flush]"; }
  void begin_message() override { log += "[begin]"; }
  std::string log;
};

// A sink's destructor may throw, so the fixture refers to one that lives outside it.
recording_sink the_sink;

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { the_sink.log.clear(); }
  // Both sinks are cleared so no later test writes into the shared recording sink.
  void TearDown() override { warning_sink = error_sink = nullptr; }
  recording_sink& sink_ = the_sink;
};

TEST_F(MessagesTest, ErrorWithoutSinkThrowsOne) {
  int caught = 0;
  try {
    j2k_error error;
    error.write_text("anything");
    error.write_number(7);
  } catch (int value) {
    caught = value;
  }
  EXPECT_EQ(caught, 1);
}

TEST_F(MessagesTest, RaiseHelperThrowsAndDeliversText) {
  error_sink = &sink_;
  EXPECT_THROW(j2k_raise_core("bad marker"), int);
  EXPECT_EQ(sink_.log, "[begin]Zuvori Core Error:\nbad marker[end]");
}

TEST_F(MessagesTest, WarningReturnsNormally) {
  warning_sink = &sink_;
  EXPECT_NO_THROW(j2k_warn(J2K_CORE_WARNING, "careful"));
  EXPECT_EQ(sink_.log, "[begin]Zuvori Core Warning:\ncareful[end]");
}

TEST_F(MessagesTest, FlushAlwaysPassesFalseAndWideTextIsDropped) {
  warning_sink = &sink_;
  {
    // Destroying the warning at the closing brace delivers the final [end].
    j2k_warning warning("");
    warning.flush(true);
    warning.write_wide(QX_WSTR("dropped"));
  }
  EXPECT_EQ(sink_.log, "[begin][flush][end]");
}

TEST_F(MessagesTest, PlaceholderWithoutPendingStringsIsWrittenAsIs) {
  warning_sink = &sink_;
  {
    j2k_warning warning("");
    warning.write_text("<#>");
    warning.write_text("<#>x");
    warning.write_text("<#");
  }
  EXPECT_EQ(sink_.log, "[begin]<#><#>x<#[end]");
}

TEST_F(MessagesTest, NumbersAreUnsignedDecimal) {
  warning_sink = &sink_;
  {
    j2k_warning warning("");
    warning.write_number(-1);
    warning.write_text(" ");
    warning.write_number(255);
  }
  // -1 prints as 4294967295, its 32-bit unsigned value.
  EXPECT_EQ(sink_.log, "[begin]4294967295 255[end]");
}

}  // namespace
