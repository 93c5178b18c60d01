#ifndef JPX_TESTS_JPX_TEST_FILES_H_
#define JPX_TESTS_JPX_TEST_FILES_H_

// What the JPEG 2000 tests share: reading their streams and the manifests of the generated
// corpora, and capturing what the decoder's messages say.
#include <cstdint>
#include <string>
#include <vector>

#include "jpx/j2k_messages.h"

// The bytes of a file (none when it cannot be read).
std::vector<uint8_t> read_file(const std::string& path);
// The code-stream `name` of the generated corpus (JPX_CORPUS_DIR).
std::vector<uint8_t> corpus_file(const std::string& name);

// A line of a corpus manifest: the stream's name, the layers limit and the levels discarded to
// decode it, and the largest difference allowed from opj_decompress's samples (0 where the
// manifest gives none).
struct corpus_case {
  std::string dir;
  std::string name;
  int layers = 0;
  int reduce = 0;
  int tolerance = 0;
};

// The cases of `dir`/manifest.txt, appended to `cases`.
void load_manifest(const std::string& dir, std::vector<corpus_case>& cases);

struct text_capture : j2k_message {
  std::string text;
  void write_text(const char* t) override { text += t; }
};

// Routes the decoder's errors and warnings into captures for the life of the object.
class message_capture {
 public:
  message_capture() : saved_errors_(error_sink), saved_warnings_(warning_sink) {
    error_sink = &errors;
    warning_sink = &warnings;
  }
  ~message_capture() {
    error_sink = saved_errors_;
    warning_sink = saved_warnings_;
  }
  message_capture(const message_capture&) = delete;
  message_capture& operator=(const message_capture&) = delete;
  text_capture errors, warnings;

 private:
  j2k_message* saved_errors_;
  j2k_message* saved_warnings_;
};

#endif  // JPX_TESTS_JPX_TEST_FILES_H_
