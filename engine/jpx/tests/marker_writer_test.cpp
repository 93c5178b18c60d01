// The parameter writers against the encoders' own segments: every stream of the corpus is read
// and written again by the parameter objects, byte for byte where the encoder wrote canonical
// segments, and the rebuilt stream must decode to the same samples. check_rewritten.py hands the
// same rebuilt streams to opj_decompress, opj_dump and jpylyzer.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "jpx_decode_helper.h"
#include "jpx_test_files.h"
#include "marker_rewrite.h"

#ifndef JPX_CORPUS_DIR
#error JPX_CORPUS_DIR must name the generated corpus
#endif
#ifndef JPX_PARAM_STREAMS_DIR
#error JPX_PARAM_STREAMS_DIR must name the streams with inserted parameter segments
#endif

namespace {

// ffmpeg's encoder signals what it means in forms of its own; the other encoders write what a
// parameter object writes back.
bool writes_canonical_segments(const std::string& name) { return name.rfind("ff_", 0) != 0; }

void expect_same_samples(const corpus_case& c, const std::vector<uint8_t>& original,
                         const std::vector<uint8_t>& rebuilt) {
  std::vector<decoded_component> want, got;
  std::string error;
  ASSERT_TRUE(decode_codestream(original, c.reduce, c.layers, false, want, error)) << error;
  ASSERT_TRUE(decode_codestream(rebuilt, c.reduce, c.layers, false, got, error)) << error;
  ASSERT_EQ(want.size(), got.size());
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(want[k].width, got[k].width);
    EXPECT_EQ(want[k].height, got[k].height);
    EXPECT_TRUE(want[k].samples == got[k].samples) << "component " << k;
  }
}

TEST(MarkerWriters, RewriteEveryCorpusStreamAsTheEncoderDid) {
  std::vector<corpus_case> cases;
  load_manifest(JPX_CORPUS_DIR, cases);
  ASSERT_GT(cases.size(), 50u);
  load_manifest(JPX_PARAM_STREAMS_DIR, cases);
  for (const corpus_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> original = read_file(c.dir + "/" + c.name + ".j2k");
    for (bool with_refs : {false, true}) {
      SCOPED_TRACE(with_refs ? "against references" : "without references");
      rewritten_stream rebuilt;
      std::string error;
      ASSERT_TRUE(rewrite_parameter_segments(original, with_refs, rebuilt, error)) << error;
      EXPECT_GE(rebuilt.segments_written, 3);  // SIZ, COD and QCD at least
      if (!with_refs && writes_canonical_segments(c.name)) {
        std::string differing;
        for (const std::string& d : rebuilt.differences) differing += d + " ";
        EXPECT_TRUE(rebuilt.differences.empty()) << differing;
      }
      expect_same_samples(c, original, rebuilt.bytes);
    }
  }
}

}  // namespace
